// SPDX-License-Identifier: MIT
// The BMP decoder against small bitmaps written here byte by byte: every header kind and bit depth,
// both row orders, bit fields, RLE commands, short palettes, and a file on disk. What it must refuse
// is in bmp_refusal_test.cpp.

#include "picture/bmp_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/bmp_fields.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using testing::BmpFile;
using testing::Bytes;
using testing::decode;
using testing::kAlphaBitFields;
using testing::kBitFields;
using testing::kRle4;
using testing::kRle8;
using testing::packRows;
using testing::testPalette;
using testing::widen;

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
