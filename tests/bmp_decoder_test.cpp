// SPDX-License-Identifier: MIT
// The BMP decoder against small bitmaps written here byte by byte: every header kind and bit depth,
// both row orders, bit fields, RLE commands, short palettes, and files that must be refused.

#include "picture/bmp_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/test_pictures.h"

// Records the largest single allocation, so a test can show that a lying header is refused
// before the decoder reserves memory for it.
namespace {
// Atomic because the replaced operator new serves every thread of the program. A test sets it to 0
// just before the call it measures.
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

// Replaces the global allocator for the whole test program, so the vectors inside the decoder are
// counted too. It must not allocate through new itself, or it would call itself without end.
void* operator new(std::size_t size) {
  std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
  // A failed exchange loads the current maximum into `seen`, so the loop ends as soon as this size
  // is recorded or another thread has recorded one at least as large.
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  // malloc(0) may return null, which would look like a lack of memory, so an empty request asks
  // for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Kept out of line: inlined, they make GCC pair every `new` it sees with a bare free().
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// The sized form needs replacing as well: the memory comes from malloc and must go back through
// free.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace usbpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Writing BMPs -------------------------------------------------------------------------------

constexpr std::uint32_t kRgb = 0;
// With the two RLE kinds the pixel bytes are a stream of commands, not padded rows.
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
// With a 40-byte header the masks follow the header; larger headers hold them inside.
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Stores the low byte first and drops everything above 16 bits. Negative sizes arrive here as
// their two's complement pattern, so -3 is stored as FD FF.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One BMP file as fields; bytes() lays it out as a writer would.
struct BmpFile {
  // The defaults describe a 1 x 1 picture of 24 bits but hold no pixel bytes; a test that wants it
  // decoded must fill `pixels` to match the other fields. Nothing checks that they agree, which
  // lets tests write damaged files.
  std::uint32_t headerSize = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: top-down
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = kRgb;
  // 0 stands for the full palette of the bit depth, whatever number of entries is really written.
  std::uint32_t coloursUsed = 0;
  std::vector<Rgb> palette;
  std::vector<std::uint32_t> masks;  // after a 40-byte header, else inside the header
  Bytes pixels;                      // exactly as stored
  // When unset, bytes() stores the true position of the pixels. A value set here is stored as it
  // is, even 0 or one past the end of the file.
  std::optional<std::uint32_t> pixelOffset;

  // Writes the file header, the info header, the masks, the palette and the pixels in that order.
  // Both file size and pixel offset are known only at the end, so their places are filled with
  // zeros first and patched last.
  Bytes bytes() const {
    Bytes out = {'B', 'M'};
    put32(out, 0);  // file size, patched below
    put32(out, 0);
    put32(out, 0);  // pixel offset, patched below
    // The file header before this point is 14 bytes long, so with a 40-byte header the masks or
    // palette start at byte 54.
    const std::size_t headerStart = out.size();
    put32(out, headerSize);
    // The 12-byte header stores width and height in 16 bits each and has no compression or colour
    // count, so those fields of the struct are lost here.
    if (headerSize == 12) {
      put16(out, static_cast<std::uint32_t>(width));
      put16(out, static_cast<std::uint32_t>(height));
      put16(out, planes);
      put16(out, bitCount);
    } else {
      put32(out, static_cast<std::uint32_t>(width));
      put32(out, static_cast<std::uint32_t>(height));
      put16(out, planes);
      put16(out, bitCount);
      // A 16-byte header ends after the bit count; the decoder has to assume uncompressed pixels
      // and a full palette.
      if (headerSize > 16) {
        put32(out, compression);
        put32(out, static_cast<std::uint32_t>(pixels.size()));
        put32(out, 2835);
        put32(out, 2835);
        put32(out, coloursUsed);
        put32(out, 0);
      }
      // Headers of 52 bytes have room for three masks and those from 56 bytes for a fourth, the
      // alpha mask. The 64-byte OS/2 header is larger than both but keeps other fields there.
      // Masks the test did not give are written as 0.
      if (headerSize >= 52 && headerSize != 64) {
        for (std::size_t i = 0; i < 4 && (headerSize >= 56 || i < 3); ++i) put32(out, i < masks.size() ? masks[i] : 0);
      }
      // Fills the rest of a large header with zeros. It also gives an invented size such as 66 its
      // full length, so the size field is the only thing wrong with that file.
      out.resize(headerStart + headerSize, 0);
    }
    // These bytes lie between header and palette and are not counted in headerSize, so a reader
    // that starts the palette right after the header would take them for colours.
    if (headerSize == 40) {
      for (std::uint32_t mask : masks) put32(out, mask);
    }
    // Palette entries are stored blue, green, red. Every header but the 12-byte one adds a fourth
    // byte, so three entries take 12 bytes, or 9 with the small header.
    for (const Rgb& c : palette) {
      out.insert(out.end(), {c.b, c.g, c.r});
      if (headerSize != 12) out.push_back(0);
    }
    const auto offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), pixels.begin(), pixels.end());
    const std::uint32_t storedOffset = pixelOffset.value_or(offset);
    // The size goes to bytes 2 to 5 and the pixel offset to bytes 10 to 13, low byte first. The
    // size is the real length of the file even when the stored offset is a made-up one.
    for (int i = 0; i < 4; ++i) {
      out[2 + i] = static_cast<std::uint8_t>(out.size() >> (8 * i));
      out[10 + i] = static_cast<std::uint8_t>(storedOffset >> (8 * i));
    }
    return out;
  }
};

// Packs one stored value per pixel into padded rows in file order; `value` is asked in picture
// coordinates (y from the top).
Bytes packRows(int width, int height, int bits, bool topDown, const std::function<std::uint32_t(int, int)>& value) {
  // Rows are rounded up to whole groups of 32 bits. Five pixels at 24 bits are 120 bits, so (120 +
  // 31) / 32 gives 4 groups, or 16 bytes; five pixels at 1 bit still take 4 bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  Bytes out(stride * height, 0);
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    // In a bottom-up file of three rows, file row 0 holds picture row 2.
    const int y = topDown ? fileRow : height - 1 - fileRow;
    std::uint8_t* row = out.data() + fileRow * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, y);
      if (bits < 8) {
        const int bit = x * bits;
        // The leftmost pixel takes the highest bits: at 4 bits pixel 0 is shifted by 4 and pixel 1
        // by 0. Values are merged with OR, so the buffer must start at zero and a value must not
        // be wider than `bits`.
        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bits - bit % 8));
      } else {
        // Whole-byte pixels are stored low byte first, so a value of 0xRRGGBB comes out as blue,
        // green, red.
        for (int b = 0; b < bits / 8; ++b) row[x * bits / 8 + b] = static_cast<std::uint8_t>(v >> (8 * b));
      }
    }
  }
  return out;
}

// Gives colours that differ from each other for up to 256 entries, so a wrong index shows as a
// wrong colour. Green stays at 11 or more, so no entry is black and a pixel the decoder left black
// is never mistaken for a palette colour. Entry 0 is (5, 200, 1).
std::vector<Rgb> testPalette(std::size_t entries) {
  std::vector<Rgb> palette;
  for (std::size_t i = 0; i < entries; ++i) {
    palette.push_back(Rgb{static_cast<std::uint8_t>(5 + i * 10 % 250), static_cast<std::uint8_t>(200 - i * 7 % 190),
                          static_cast<std::uint8_t>(1 + i * 3 % 250)});
  }
  return palette;
}

// The expected eight-bit value of a channel, rounded to the nearest: 16 of 31 gives 131.6 and so
// 132. Shifting the bits up instead would give 128.
std::uint8_t widen(std::uint32_t value, std::uint32_t max) {
  return static_cast<std::uint8_t>(std::lround(value * 255.0 / max));
}

// Lets the decoder's exceptions through, so an unexpected refusal fails the test that called it.
Bitmap decode(const BmpFile& file, std::size_t maxPixels = kMaxPicturePixels) {
  const Bytes bytes = file.bytes();
  return decodeBmp(bytes, maxPixels);
}

// Turns the decoder's Error into its text for comparison. A picture that decodes gives
// "(decoded)", which matches none of the expected messages; an exception that is not an Error
// passes through and fails the test.
std::string refusal(const Bytes& bytes, std::size_t maxPixels = kMaxPicturePixels) {
  try {
    decodeBmp(bytes, maxPixels);
  } catch (const Error& e) {
    return e.what();
  }
  return "(decoded)";
}

// ---- Header kinds x bit depths x row order ---------------------------------------------------------

struct LayoutCase {
  std::uint32_t headerSize;
  std::uint16_t bitCount;
  bool topDown;
};

// GoogleTest wants a unique name of letters, digits and underscores for each case; this gives
// names such as header40_24bit_bottomup.
std::string layoutName(const ::testing::TestParamInfo<LayoutCase>& info) {
  return "header" + std::to_string(info.param.headerSize) + "_" + std::to_string(info.param.bitCount) + "bit_" +
         (info.param.topDown ? "topdown" : "bottomup");
}

// Eight header sizes, seven depths and two row orders make 112 combinations, less the seven
// top-down ones of the 12-byte header: 105 cases.
std::vector<LayoutCase> layoutCases() {
  std::vector<LayoutCase> cases;
  for (std::uint32_t header : {12U, 16U, 40U, 52U, 56U, 64U, 108U, 124U}) {
    for (std::uint16_t bits : {1, 2, 4, 8, 16, 24, 32}) {
      for (bool topDown : {false, true}) {
        // OS/2 1.x sizes are unsigned, so it has no top-down rows.
        if (header == 12 && topDown) continue;
        cases.push_back({header, bits, topDown});
      }
    }
  }
  return cases;
}

class BmpLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// An odd width makes every depth need row padding; the pattern differs in every pixel so a row or
// column out of place shows.
TEST_P(BmpLayoutTest, DecodesEveryPixel) {
  const LayoutCase c = GetParam();
  constexpr int kWidth = 5;
  constexpr int kHeight = 3;
  BmpFile file;
  file.headerSize = c.headerSize;
  file.width = kWidth;
  // A negative height marks top-down rows; the picture's height is its absolute value.
  file.height = c.topDown ? -kHeight : kHeight;
  file.bitCount = c.bitCount;

  Bitmap expected(kWidth, kHeight);
  // One function gives the stored value of each pixel. The expected picture follows from the same
  // formula and packRows() calls it for the file, so the two agree in either row order.
  std::function<std::uint32_t(int, int)> stored;
  if (c.bitCount <= 8) {
    const std::size_t entries = std::size_t{1} << c.bitCount;
    file.palette = testPalette(entries);
    // `entries` is captured by value because the function is called by packRows() after this block
    // has ended.
    stored = [entries](int x, int y) { return static_cast<std::uint32_t>((x * 3 + y * 7) % entries); };
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) expected.setPixel(x, y, file.palette[stored(x, y)]);
    }
  } else if (c.bitCount == 16) {
    // Five bits per channel, with red at the top. The largest values are 28, 30 and 31, so no
    // channel spills into its neighbour.
    stored = [](int x, int y) { return static_cast<std::uint32_t>((x * 7) << 10 | (y * 13 + x) << 5 | (31 - x * 6)); };
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        expected.setPixel(x, y, {widen(x * 7, 31), widen(y * 13 + x, 31), widen(31 - x * 6, 31)});
      }
    }
  } else {
    // 32-bit pixels carry a fourth byte that must not show.
    const std::uint32_t unused = c.bitCount == 32 ? 0xA5000000 : 0;
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The channels reach at most
    // 200, 180 and 15, so each fits its byte.
    stored = [unused](int x, int y) { return unused | static_cast<std::uint32_t>(x * 50) << 16 | (y * 90) << 8 | (x * y + 7); };
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        expected.setPixel(x, y,
                          {static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 90),
                           static_cast<std::uint8_t>(x * y + 7)});
      }
    }
  }
  file.pixels = packRows(kWidth, kHeight, c.bitCount, c.topDown, stored);
  // These masks name red and blue the other way round from the plain layout. A decoder that
  // applied them although the compression is plain RGB would give wrong colours.
  if (c.headerSize >= 52 && c.headerSize != 64 && c.bitCount >= 16) {
    // Masks in a large header count only with bit-field compression.
    file.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0};
  }

  EXPECT_EQ(decode(file), expected);
}

INSTANTIATE_TEST_SUITE_P(HeaderDepthOrientation, BmpLayoutTest, ::testing::ValuesIn(layoutCases()), layoutName);

// ---- Bit fields -----------------------------------------------------------------------------------------

struct BitFieldsCase {
  const char* name;
  std::uint32_t headerSize;
  std::uint16_t bitCount;
  std::uint32_t compression;
  std::vector<std::uint32_t> masks;
  // The first pixel as one number, before packRows() splits it into bytes with the low one first.
  std::uint32_t pixel;
  Rgb expected;
};

class BmpBitFieldsTest : public ::testing::TestWithParam<BitFieldsCase> {};

// Decodes a picture of two pixels: the case's own value, which checks position and rounding of
// each channel, then one with every bit set, which checks that a channel's maximum becomes exactly
// 255.
TEST_P(BmpBitFieldsTest, ScalesEachChannelToEightBits) {
  const BitFieldsCase& c = GetParam();
  BmpFile file;
  file.headerSize = c.headerSize;
  file.width = 2;
  file.bitCount = c.bitCount;
  file.compression = c.compression;
  file.masks = c.masks;
  // The second pixel is all ones: full scale in every channel that has a mask.
  const std::uint32_t ones = c.bitCount == 16 ? 0xFFFF : 0xFFFFFFFF;
  file.pixels = packRows(2, 1, c.bitCount, false, [&](int x, int) { return x == 0 ? c.pixel : ones; });

  const Bitmap got = decode(file);
  EXPECT_EQ(got.pixel(0, 0), c.expected);
  // A channel without a mask must come out as 0; scaling it by a maximum of 0 would be a division
  // by zero.
  const auto full = [](std::uint32_t mask) { return mask == 0 ? std::uint8_t{0} : std::uint8_t{255}; };
  EXPECT_EQ(got.pixel(1, 0), (Rgb{full(c.masks[0]), full(c.masks[1]), full(c.masks[2])}));
}

// Expected colours come from the field value and the field's maximum. 0x8410 splits into 16, 32
// and 16, which widen to 132, 130 and 132. In the ten-bit case red is 512 of 1023 and gives 128,
// while green is 1 of 1023 and rounds to 0.
const BitFieldsCase kBitFieldsCases[] = {
    {"rgb565", 40, 16, kBitFields, {0xF800, 0x07E0, 0x001F}, 0x8410, {widen(16, 31), widen(32, 63), widen(16, 31)}},
    {"rgb565InsideV2Header", 52, 16, kBitFields, {0xF800, 0x07E0, 0x001F}, 0x0821, {widen(1, 31), widen(1, 63), widen(1, 31)}},
    {"argb4444AlphaIgnored", 40, 16, kAlphaBitFields, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0xF84C, {widen(8, 15), widen(4, 15), widen(12, 15)}},
    {"rgb555AsBitFields", 56, 16, kBitFields, {0x7C00, 0x03E0, 0x001F, 0}, 0x7FFF, {255, 255, 255}},
    {"blueGreenRedOrder", 40, 32, kBitFields, {0x000000FF, 0x0000FF00, 0x00FF0000}, 0x00332211, {0x11, 0x22, 0x33}},
    {"tenBitChannelsInV4", 108, 32, kBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x20000000 | 1 << 10 | 1023,
     {widen(512, 1023), widen(1, 1023), 255}},
    {"sixteenBitChannelsInV5", 124, 32, kBitFields, {0xFFFF0000, 0x0000FFFF, 0}, 0x80000040, {widen(0x8000, 0xFFFF), 0, 0}},
    {"oneBitRedNoBlue", 40, 16, kBitFields, {0x8000, 0x7FFF, 0}, 0x8000, {255, 0, 0}},
    {"alphaMaskInV3Header", 56, 32, kAlphaBitFields, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0x7F102030,
     {0x10, 0x20, 0x30}},
};

INSTANTIATE_TEST_SUITE_P(Masks, BmpBitFieldsTest, ::testing::ValuesIn(kBitFieldsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpBitFields, PixelDataFollowsPaletteAfterMasks) {
  // 16-bit with masks and an unused palette: the pixels start where the file header says.
  BmpFile file;
  file.width = 1;
  file.bitCount = 16;
  file.compression = kBitFields;
  file.masks = {0xF800, 0x07E0, 0x001F};
  // The 256 entries put 1024 bytes between the masks and the pixels. A decoder that read right
  // behind the masks would take palette bytes for the pixel.
  file.palette = testPalette(256);
  file.coloursUsed = 256;
  // The pixel 0xF800 with its low byte first, then two bytes that pad the row to four.
  file.pixels = {0x00, 0xF8, 0, 0};
  EXPECT_EQ(decode(file).pixel(0, 0), (Rgb{255, 0, 0}));
}

// ---- Palettes ---------------------------------------------------------------------------------------------

TEST(BmpPalette, IndicesBeyondAShortPaletteAreBlack) {
  struct Case {
    const char* name;
    std::uint32_t headerSize;
    std::uint32_t coloursUsed;
    std::size_t stored;  // entries written to the file
  };
  // The first case states its three colours. The other two leave the count at 0 or have no such
  // field, so only the pixel offset shows that the palette stops after three entries; reading a
  // full one would take pixel bytes for colours.
  const Case cases[] = {
      {"colours used", 40, 3, 3},
      {"cut by the pixel offset", 40, 0, 3},
      {"OS/2 1.x cut by the pixel offset", 12, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFile file;
    file.headerSize = c.headerSize;
    file.width = 4;
    file.bitCount = 8;
    file.coloursUsed = c.coloursUsed;
    file.palette = testPalette(c.stored);
    // Index 2 is the last one stored, 3 the first beyond the palette and 255 the highest that
    // eight bits can hold.
    file.pixels = {0, 2, 3, 255};
    const Bitmap got = decode(file);
    EXPECT_EQ(got.pixel(0, 0), file.palette[0]);
    EXPECT_EQ(got.pixel(1, 0), file.palette[2]);
    EXPECT_EQ(got.pixel(2, 0), Rgb{});
    EXPECT_EQ(got.pixel(3, 0), Rgb{});
  }
}

TEST(BmpLayout, ZeroPixelOffsetMeansRightAfterPaletteAndMasks) {
  BmpFile indexed;
  indexed.width = 2;
  indexed.bitCount = 4;
  // The count matters here: without it a 4-bit palette has 16 entries, and the pixels would be
  // looked for 64 bytes after the header instead of 8.
  indexed.coloursUsed = 2;
  indexed.palette = testPalette(2);
  // The high half of the byte is the left pixel, so 0x10 means index 1, then index 0.
  indexed.pixels = {0x10, 0, 0, 0};
  indexed.pixelOffset = 0;
  Bitmap got = decode(indexed);
  EXPECT_EQ(got.pixel(0, 0), indexed.palette[1]);
  EXPECT_EQ(got.pixel(1, 0), indexed.palette[0]);

  // Four masks after a plain header when alpha has one too.
  BmpFile masked;
  masked.width = 1;
  masked.bitCount = 16;
  masked.compression = kAlphaBitFields;
  masked.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
  // The value 0x000F is full blue. If only three masks were skipped, the alpha mask 0xF000 would
  // be read as the pixel and come out black.
  masked.pixels = {0x0F, 0x00, 0, 0};
  masked.pixelOffset = 0;
  got = decode(masked);
  EXPECT_EQ(got.pixel(0, 0), (Rgb{0, 0, 255}));
}

// ---- RLE ----------------------------------------------------------------------------------------------------

struct RleCase {
  const char* name;
  std::uint32_t compression;
  int width;
  int height;
  // The commands run from the bottom row up, the reverse of `indices` below.
  Bytes stream;
  std::vector<std::vector<int>> indices;  // the expected picture, rows from the top
};

class BmpRleTest : public ::testing::TestWithParam<RleCase> {};

// Palette entry 0 is not black here, so pixels left to entry 0 and pixels left black differ.
TEST_P(BmpRleTest, FollowsEveryCommand) {
  const RleCase& c = GetParam();
  BmpFile file;
  file.width = c.width;
  file.height = c.height;
  file.bitCount = c.compression == kRle8 ? 8 : 4;
  file.compression = c.compression;
  // Sixteen entries serve both depths, as no case uses a higher index. At eight bits the palette
  // is cut there by the pixel offset.
  file.palette = testPalette(16);
  file.pixels = c.stream;

  Bitmap expected(c.width, c.height);
  for (int y = 0; y < c.height; ++y) {
    // Pixels that a jump or an early end of line passes over are written as index 0 in the tables,
    // so they must show the colour of entry 0.
    for (int x = 0; x < c.width; ++x) expected.setPixel(x, y, file.palette[c.indices[y][x]]);
  }
  EXPECT_EQ(decode(file), expected);
}

// A pair with a count above 0 is a run. After a 0 comes an end of line (0), the end of the bitmap
// (1), a jump right and up (2), or a literal of that many pixels, padded to an even number of
// bytes. In the right-edge case the literal of five keeps 2 3 4 5 in a row of four, and the run of
// nine 2s stops after two. At four bits a run alternates the two halves of its byte: 5, 0x12 gives
// 1 2 1 2 1.
const RleCase kRleCases[] = {
    {"rle8DeltaEarlyEndOfLineAndEndOfBitmap", kRle8, 6, 4,
     {3, 1, 0, 3, 2, 3, 4, 0, 0, 0,  // bottom row: run, odd literal with its pad byte, end of line
      2, 5, 0, 2, 3, 1,              // next row: run, then jump 3 right and 1 up
      1, 6, 0, 0,                    // one pixel, end of line
      1, 7, 0, 1},                   // top row: one pixel, end of bitmap
     {{7, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 6}, {5, 5, 0, 0, 0, 0}, {1, 1, 1, 2, 3, 4}}},
    {"rle8RunsStopAtTheRightEdge", kRle8, 4, 2,
     {0, 5, 2, 3, 4, 5, 6, 0, 0, 0,  // a literal one pixel too long, end of line
      2, 1, 9, 2, 0, 1},             // a run from the middle far past the edge
     {{1, 1, 2, 2}, {2, 3, 4, 5}}},
    {"rle8EndMarkerOptionalOnceFull", kRle8, 2, 2,
     {2, 1, 0, 0, 2, 3},
     {{3, 3}, {1, 1}}},
    {"rle8DeltaPastTheTopEnds", kRle8, 3, 2,
     {1, 4, 0, 2, 0, 5, 9, 9},
     {{0, 0, 0}, {4, 0, 0}}},
    {"rle4RunsAlternateNibbles", kRle4, 7, 3,
     {5, 0x12, 0, 0,                    // 1 2 1 2 1, end of line
      0, 5, 0x34, 0x56, 0x70, 0, 0, 0,  // odd literal: three bytes and a pad byte, end of line
      0, 2, 2, 0,                       // jump 2 right
      2, 0x9A, 0, 1},
     {{0, 0, 9, 10, 0, 0, 0}, {3, 4, 5, 6, 7, 0, 0}, {1, 2, 1, 2, 1, 0, 0}}},
    {"rle4LiteralCutAtTheRightEdge", kRle4, 3, 1,
     {0, 4, 0xBC, 0xDE, 0, 1},
     {{11, 12, 13}}},
};

INSTANTIATE_TEST_SUITE_P(Commands, BmpRleTest, ::testing::ValuesIn(kRleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpRle, DamagedStreamsAreRefused) {
  struct Case {
    const char* name;
    std::int32_t height;
    Bytes stream;
    const char* message;
  };
  // The first stream fills the bottom row and stops with the top one still open. The literal
  // promises six bytes where two are left, though two would fill the row. The jump has one of its
  // two offsets. The last stream is complete for two rows, so only the negative height can be the
  // reason for the refusal.
  const Case cases[] = {
      {"ends mid-picture", 2, {2, 1, 0, 0}, "truncated"},
      {"literal longer than the data", 1, {0, 6, 1, 2}, "truncated"},
      {"delta without its offsets", 2, {0, 2, 1}, "truncated"},
      {"top-down", -2, {2, 1, 0, 0, 2, 1, 0, 1}, "top-down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFile file;
    file.width = 2;
    file.height = c.height;
    file.bitCount = 8;
    file.compression = kRle8;
    file.palette = testPalette(4);
    file.pixels = c.stream;
    EXPECT_NE(refusal(file.bytes()).find(c.message), std::string::npos) << refusal(file.bytes());
  }
}

// ---- Refusals -----------------------------------------------------------------------------------------------

BmpFile small24(int width = 3, int height = 2) {
  // A valid 24-bit file that the refusal tests then damage in one respect, so the refusal comes
  // from that damage. The pixel data always matches the size given here, not one changed
  // afterwards.
  BmpFile file;
  file.width = width;
  file.height = height;
  file.pixels = packRows(width, height, 24, false, [](int x, int y) { return static_cast<std::uint32_t>(x + y); });
  return file;
}

TEST(BmpRefusal, TruncatedPixelDataIsRefusedButAMissingFinalPadIsNot) {
  BmpFile file = small24(3, 2);  // rows of 9 bytes padded to 12
  const Bytes whole = file.bytes();
  // Writers that drop the last row's padding are common enough to accept.
  const Bytes unpadded(whole.begin(), whole.end() - 3);
  EXPECT_NO_THROW(decodeBmp(unpadded));
  // One byte more than the padding removes part of the last pixel stored, which belongs to the top
  // row.
  const Bytes cut(whole.begin(), whole.end() - 4);
  EXPECT_EQ(refusal(cut), "BMP file is truncated: its pixel data is shorter than its header says");
}

TEST(BmpRefusal, DamagedHeadersGiveAClearReason) {
  struct Case {
    const char* name;
    std::function<void(BmpFile&)> damage;
    const char* message;
  };
  // Each change is made to a valid file. Some need a second field to reach the intended check:
  // compression 3 means Huffman coding only with a 64-byte header, and embedded JPEG or PNG data
  // goes with a bit count of 0. An offset of 20 lies inside the 54 bytes of headers.
  const Case cases[] = {
      {"header size", [](BmpFile& f) { f.headerSize = 66; }, "Unsupported BMP header size 66"},
      {"planes", [](BmpFile& f) { f.planes = 0; }, "0 colour planes"},
      {"negative width", [](BmpFile& f) { f.width = -3; }, "width is -3"},
      {"zero height", [](BmpFile& f) { f.height = 0; }, "height is 0"},
      {"bit count", [](BmpFile& f) { f.bitCount = 30000; }, "Unsupported BMP bit depth 30000"},
      {"JPEG inside", [](BmpFile& f) { f.compression = 4; f.bitCount = 0; }, "Unsupported BMP compression 4"},
      {"PNG inside", [](BmpFile& f) { f.compression = 5; f.bitCount = 0; }, "Unsupported BMP compression 5"},
      {"unknown compression", [](BmpFile& f) { f.compression = 11; }, "Unsupported BMP compression 11"},
      {"OS/2 Huffman", [](BmpFile& f) { f.headerSize = 64; f.compression = 3; f.bitCount = 1; }, "OS/2 Huffman"},
      {"RLE8 at 24 bits", [](BmpFile& f) { f.compression = kRle8; }, "compression 1 cannot be used with 24 bits"},
      {"bit fields at 24 bits", [](BmpFile& f) { f.compression = kBitFields; f.masks = {1, 2, 4}; }, "compression 3"},
      {"offset inside the header", [](BmpFile& f) { f.pixelOffset = 20; }, "inside the header"},
      {"offset past the end", [](BmpFile& f) { f.pixelOffset = 100000; }, "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file for each case, so no damage carries over to the next.
    BmpFile file = small24();
    c.damage(file);
    const std::string message = refusal(file.bytes());
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(BmpRefusal, GarbageAndShortInputIsNotABmp) {
  const Bytes empty;
  // Input shorter than the two signature bytes gets the same answer as a wrong signature; only
  // after "BM" does a short file count as truncated.
  EXPECT_EQ(refusal(empty), "Not a BMP file: it does not start with \"BM\"");
  EXPECT_EQ(refusal(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}), "Not a BMP file: it does not start with \"BM\"");
  EXPECT_EQ(refusal(Bytes{'B', 'M'}), "BMP file is truncated: its header is incomplete");
  const Bytes whole = small24().bytes();
  // Every cut inside the headers is refused, none read past the end.
  for (std::size_t size = 2; size < 54; ++size) {
    SCOPED_TRACE(size);
    EXPECT_NE(refusal(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))).find("truncated"),
              std::string::npos);
  }
}

TEST(BmpRefusal, OversizeIsRefusedFromTheHeaderAlone) {
  BmpFile huge;
  huge.width = 65535;
  huge.height = 65535;
  // An RLE stream can describe a huge picture in a few bytes, so a short file proves nothing here
  // and the size limit has to catch it.
  BmpFile hugeRle = huge;
  hugeRle.bitCount = 8;
  hugeRle.compression = kRle8;
  hugeRle.pixels = {0, 1};
  BmpFile widest = huge;
  // The extremes of the size fields: the absolute value of INT32_MIN does not fit in 32 bits, and
  // neither does the product of the two sizes, so both need wider arithmetic.
  widest.width = INT32_MAX;
  widest.height = INT32_MIN;
  for (const BmpFile* file : {&huge, &hugeRle, &widest}) {
    const Bytes bytes = file->bytes();
    // Reset after the file's bytes are built, so the allocations measured are those from the
    // refusal onwards. They must all stay under 1 MiB.
    largestAllocation = 0;
    const std::string message = refusal(bytes);
    EXPECT_LT(largestAllocation.load(), std::size_t{1} << 20);
    EXPECT_NE(message.find("BMP picture too large"), std::string::npos) << message;
  }
  EXPECT_NE(refusal(huge.bytes()).find("(65535 x 65535 pixels)"), std::string::npos);

  // The limit is the caller's: one pixel more than allowed is refused, exactly the limit is not.
  const Bytes ten = small24(5, 2).bytes();
  // The picture has 5 x 2 = 10 pixels, so a limit of 9 refuses it and a limit of 10 lets it
  // through.
  EXPECT_NE(refusal(ten, 9).find("BMP picture too large (5 x 2 pixels)"), std::string::npos);
  EXPECT_EQ(decodeBmp(ten, 10).width(), 5);
}

// ---- Files ----------------------------------------------------------------------------------------------------

TEST(BmpFileDecoding, ReadsAFileTheProjectWrites) {
  testing::TempDir dir;
  const Bitmap picture = testing::patternBitmap(37, 11);
  testing::writeBmp(dir.path("pattern.bmp"), picture);
  EXPECT_EQ(decodeBmpFile(dir.path("pattern.bmp").string()), picture);
}

TEST(BmpFileDecoding, UnreadableFilesNameThePathAndTheReason) {
  testing::TempDir dir;
  const std::string missing = dir.path("missing.bmp").string();
  try {
    decodeBmpFile(missing);
    // Without this line a call that threw nothing would let the test pass.
    ADD_FAILURE() << "a missing file decoded";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open picture file '" + missing + "': No such file or directory");
  }
  try {
    // An empty name gives the temporary folder itself, which exists but cannot be read as a file.
    decodeBmpFile(dir.path("").string());
    ADD_FAILURE() << "a folder decoded";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open picture file '" + dir.path("").string() + "': Is a directory");
  }
  // Creates a file of no bytes: it can be opened, so the refusal has to come from its contents.
  std::ofstream(dir.path("empty.bmp")).close();
  EXPECT_THROW(decodeBmpFile(dir.path("empty.bmp").string()), Error);
}

}  // namespace
}  // namespace usbpanel
