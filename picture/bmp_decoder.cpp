// SPDX-License-Identifier: MIT
#include "picture/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/error.h"
#include "picture/bmp_rle.h"
#include "picture/file_bytes.h"

namespace usbpanel {

namespace {

// Turns the bytes of a BMP file into a Bitmap. readLayout checks the headers and condenses them
// into a BmpLayout, and the pixel decoders then trust that layout's offsets, depth and sizes
// without testing them again. The compression code picks the path: run-length data goes to
// decodeBmpRle over a canvas of palette entry 0, and the rest is unpacked row by row with a
// decoder chosen by bit depth. Damaged or unsupported input ends in a thrown Error, so a caller
// never gets a partly decoded picture.
constexpr std::size_t kFileHeaderSize = 14;

// Sizes of the headers that follow the file header; the size is how a reader tells them apart.
constexpr std::uint32_t kCoreHeaderSize = 12;      // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t kOs2ShortHeaderSize = 16;  // OS/2 2.x cut after the bit count
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kV2HeaderSize = 52;  // adds the red, green and blue masks
constexpr std::uint32_t kV3HeaderSize = 56;  // adds the alpha mask
constexpr std::uint32_t kOs2HeaderSize = 64;
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kV5HeaderSize = 124;

// Field positions: in the file header, then from the start of each kind of header.
constexpr std::size_t kPixelOffsetField = 10;
namespace core_field {
constexpr std::size_t kWidth = 4;  // 16 bits each, unsigned
constexpr std::size_t kHeight = 6;
constexpr std::size_t kPlanes = 8;
constexpr std::size_t kBitCount = 10;
}  // namespace core_field
namespace info_field {
constexpr std::size_t kWidth = 4;  // 32 bits, signed
constexpr std::size_t kHeight = 8;  // 32 bits, signed; negative for rows stored from the top
constexpr std::size_t kPlanes = 12;
constexpr std::size_t kBitCount = 14;
constexpr std::size_t kCompression = 16;
constexpr std::size_t kColoursUsed = 32;
constexpr std::size_t kMasks = 40;  // when the header is large enough to hold them
}  // namespace info_field

constexpr std::uint32_t kCompressionRgb = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;  // OS/2 2.x: 1-D Huffman
constexpr std::uint32_t kCompressionJpeg = 4;       // OS/2 2.x: 24-bit RLE
constexpr std::uint32_t kCompressionPng = 5;
constexpr std::uint32_t kCompressionAlphaBitFields = 6;

// Used for 16 and 32 bits per pixel when the compression is not a bit-field one. The 16-bit set
// gives each channel 5 bits and leaves the top bit unused.
constexpr std::uint32_t kDefault16RedMask = 0x7C00;
constexpr std::uint32_t kDefault16GreenMask = 0x03E0;
constexpr std::uint32_t kDefault16BlueMask = 0x001F;
constexpr std::uint32_t kDefault32RedMask = 0x00FF0000;
constexpr std::uint32_t kDefault32GreenMask = 0x0000FF00;
constexpr std::uint32_t kDefault32BlueMask = 0x000000FF;

// Put together from single bytes, so neither the host's byte order nor the alignment of `p`
// matters. The caller must have checked that the bytes exist.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened before its shift, because a byte of 0x80 or more moved up by 24 would not
  // fit a signed int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t le32Signed(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)); }

[[noreturn]] void fail(const std::string& message) { throw Error(message); }

[[noreturn]] void failTruncatedPixels() {
  fail("BMP file is truncated: its pixel data is shorter than its header says");
}

// What readLayout hands to the decoders. On return, paletteOffset <= pixelOffset <= file size, and
// width and height are at least 1 and fit an int; the subtractions and casts further down depend
// on this.
struct BmpLayout {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // always positive; `topDown` keeps the direction
  bool topDown = false;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = kCompressionRgb;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue; only for 16 and 32 bits per pixel
  std::size_t paletteOffset = 0;
  std::size_t paletteEntrySize = 4;
  std::size_t paletteEntries = 0;  // as many as the header promises and the file holds
  std::size_t pixelOffset = 0;
};

bool isOs2v2(std::uint32_t headerSize) {
  return headerSize == kOs2ShortHeaderSize || headerSize == kOs2HeaderSize;
}

// Only exact sizes pass, and the field reads in readLayout lean on that: every size but 12 reaches
// past the bit count, and every size above 16 is at least 40, which covers the compression and
// colour count fields.
void checkHeaderSize(std::uint32_t size) {
  switch (size) {
    case kCoreHeaderSize:
    case kOs2ShortHeaderSize:
    case kInfoHeaderSize:
    case kV2HeaderSize:
    case kV3HeaderSize:
    case kOs2HeaderSize:
    case kV4HeaderSize:
    case kV5HeaderSize:
      return;
    default:
      fail("Unsupported BMP header size " + std::to_string(size) +
           ": the file is damaged or uses a bitmap variant this program cannot read");
  }
}

// Refuses the compressions this reader does not know, whatever the bit depth says.
void checkCompressionKnown(const BmpLayout& layout) {
  const std::uint32_t c = layout.compression;
  auto unsupported = [&](const std::string& what) {
    fail("Unsupported BMP compression " + std::to_string(c) + what +
         ": save the picture as an uncompressed BMP or as a JPEG file");
  };
  // The OS/2 tests come first because codes 3 and 4 mean something else there: code 3 would
  // otherwise pass as bit fields, and code 4 would be reported as JPEG.
  if (isOs2v2(layout.headerSize) && c == kCompressionBitFields) unsupported(" (OS/2 Huffman)");
  if (isOs2v2(layout.headerSize) && c == kCompressionJpeg) unsupported(" (OS/2 24-bit RLE)");
  if (c == kCompressionJpeg) unsupported(" (JPEG inside BMP)");
  if (c == kCompressionPng) unsupported(" (PNG inside BMP)");
  if (c > kCompressionAlphaBitFields) unsupported("");
}

// Compression 0 goes with every depth that checkBitCount lets through, so `fits` starts out true
// and only the other codes narrow it.
void checkCompressionFits(const BmpLayout& layout) {
  const std::uint32_t c = layout.compression;
  const std::uint16_t bits = layout.bitCount;
  bool fits = true;
  if (c == kCompressionRle8) fits = bits == 8;
  if (c == kCompressionRle4) fits = bits == 4;
  if (c == kCompressionBitFields || c == kCompressionAlphaBitFields) fits = bits == 16 || bits == 32;
  if (!fits) {
    fail("BMP header is damaged: compression " + std::to_string(c) + " cannot be used with " +
         std::to_string(bits) + " bits per pixel");
  }
  // The run-length decoder counts its rows from the bottom and is never told about `topDown`, so
  // such a picture would come out upside down.
  if (layout.topDown && (c == kCompressionRle8 || c == kCompressionRle4)) {
    fail("BMP header is damaged: a compressed BMP cannot be stored top-down");
  }
}

// This list must match the switch in decodeUncompressed, whose default branch takes any other
// depth for 32 bits.
void checkBitCount(std::uint16_t bits) {
  switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return;
    default:
      fail("Unsupported BMP bit depth " + std::to_string(bits) +
           " (1, 2, 4, 8, 16, 24 and 32 bits per pixel can be read)");
  }
}

BmpLayout readLayout(std::span<const std::uint8_t> data, std::size_t maxPixels) {
  if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') fail("Not a BMP file: it does not start with \"BM\"");
  constexpr std::size_t kHeaderSizeField = 4;
  // 18 bytes are needed before the header's own size field, at bytes 14 to 17, can be read.
  if (data.size() < kFileHeaderSize + kHeaderSizeField) fail("BMP file is truncated: its header is incomplete");

  const std::uint8_t* file = data.data();
  BmpLayout layout;
  layout.headerSize = le32(file + kFileHeaderSize);
  checkHeaderSize(layout.headerSize);
  if (data.size() < kFileHeaderSize + layout.headerSize) fail("BMP file is truncated: its header is incomplete");

  const std::uint8_t* h = file + kFileHeaderSize;
  std::uint16_t planes = 0;
  std::uint32_t coloursUsed = 0;
  if (layout.headerSize == kCoreHeaderSize) {
    // The compression keeps its default here, since this short header has no such field, and the
    // rows run from the bottom.
    layout.width = le16(h + core_field::kWidth);
    layout.height = le16(h + core_field::kHeight);
    planes = le16(h + core_field::kPlanes);
    layout.bitCount = le16(h + core_field::kBitCount);
    layout.paletteEntrySize = 3;
  } else {
    layout.width = le32Signed(h + info_field::kWidth);
    const std::int64_t height = le32Signed(h + info_field::kHeight);
    layout.topDown = height < 0;
    // Held in 64 bits, so that negating the lowest 32-bit value cannot overflow. The resulting
    // 2147483648 is then refused by the INT32_MAX test below.
    layout.height = height < 0 ? -height : height;
    planes = le16(h + info_field::kPlanes);
    layout.bitCount = le16(h + info_field::kBitCount);
    // The 16-byte header ends after the bit count. Its picture counts as uncompressed, and a
    // colour count of 0 stands for a full palette.
    if (layout.headerSize > kOs2ShortHeaderSize) {
      layout.compression = le32(h + info_field::kCompression);
      coloursUsed = le32(h + info_field::kColoursUsed);
    }
  }

  if (planes != 1) {
    fail("BMP header is damaged: it gives " + std::to_string(planes) + " colour planes instead of 1");
  }
  if (layout.width <= 0) fail("BMP header is damaged: its width is " + std::to_string(layout.width));
  if (layout.height == 0) fail("BMP header is damaged: its height is 0");
  checkCompressionKnown(layout);
  checkBitCount(layout.bitCount);
  checkCompressionFits(layout);

  // Refused from the header alone, so that a lying header cannot make us allocate.
  const auto pixels = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
  // The product of two values of at most 2^31 cannot overflow 64 bits. The height has a test of
  // its own because it is later cast to int, whatever limit the caller passes.
  if (pixels > maxPixels || layout.height > INT32_MAX) {
    fail("BMP picture too large (" + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
         " pixels): pictures of up to " + std::to_string(maxPixels) + " pixels can be opened; scale it down first");
  }

  // A plain info header keeps its masks just after itself; the later headers hold them inside.
  const bool bitFields =
      layout.compression == kCompressionBitFields || layout.compression == kCompressionAlphaBitFields;
  std::size_t masksSize = 0;
  if (bitFields && layout.headerSize == kInfoHeaderSize) {
    // The alpha mask is not used, but its 4 bytes must be stepped over for the palette offset to
    // be right.
    masksSize = layout.compression == kCompressionAlphaBitFields ? 16 : 12;
  }
  layout.paletteOffset = kFileHeaderSize + layout.headerSize + masksSize;
  if (data.size() < layout.paletteOffset) fail("BMP file is truncated: its colour masks are missing");
  if (bitFields) {
    // Offset 40 serves both cases: it is the first byte after a 40-byte header and also the place
    // of the red mask inside the longer ones.
    const std::uint8_t* masks = h + info_field::kMasks;
    for (std::size_t i = 0; i < 3; ++i) layout.masks[i] = le32(masks + 4 * i);
  } else if (layout.bitCount == 16) {
    layout.masks = {kDefault16RedMask, kDefault16GreenMask, kDefault16BlueMask};
  } else if (layout.bitCount == 32) {
    layout.masks = {kDefault32RedMask, kDefault32GreenMask, kDefault32BlueMask};
  }

  std::size_t promisedEntries = 0;
  if (layout.bitCount <= 8) {
    // A 4-bit picture has 16 colours at most, an 8-bit one 256. A header claiming 300 colours at 8
    // bits is cut to 256, which keeps readPalette within its table.
    const std::size_t full = std::size_t{1} << layout.bitCount;
    promisedEntries = coloursUsed == 0 ? full : std::min<std::size_t>(coloursUsed, full);
  }

  const std::uint32_t storedOffset = le32(file + kPixelOffsetField);
  if (storedOffset == 0) {
    // Some writers leave the offset out; the pixels then follow the palette directly.
    std::uint64_t skipped = layout.bitCount <= 8 ? promisedEntries : coloursUsed;
    // For an 8-bit picture with a 40-byte header and a full palette this gives 14 + 40 + 256 * 4 =
    // 1078. Deeper pictures may carry a palette that is not used for decoding, so their whole
    // colour count is skipped. The sum is taken in 64 bits and capped at the file size.
    layout.pixelOffset = static_cast<std::size_t>(
        std::min<std::uint64_t>(layout.paletteOffset + skipped * layout.paletteEntrySize, data.size()));
  } else if (storedOffset < layout.paletteOffset) {
    // Without this refusal the palette room below would be an unsigned subtraction that wraps
    // round to a huge number.
    fail("BMP header is damaged: its pixel data would start at byte " + std::to_string(storedOffset) +
         ", inside the header");
  } else {
    // An offset past the end becomes the end itself, so the decoders see no pixel data and report
    // a truncated file.
    layout.pixelOffset = std::min<std::size_t>(storedOffset, data.size());
  }

  // A palette cut short by the pixel data or the end of the file leaves the missing colours black.
  const std::size_t paletteRoom = (layout.pixelOffset - layout.paletteOffset) / layout.paletteEntrySize;
  // With the palette at byte 54 and the pixels at byte 118, there is room for 64 / 4 = 16 entries.
  layout.paletteEntries = std::min(promisedEntries, paletteRoom);
  return layout;
}

// The table has 256 entries however few the file holds, so any index of up to 8 bits can be looked
// up without a range check.
BmpPalette readPalette(std::span<const std::uint8_t> data, const BmpLayout& layout) {
  BmpPalette palette{};
  const std::uint8_t* entry = data.data() + layout.paletteOffset;
  for (std::size_t i = 0; i < layout.paletteEntries; ++i, entry += layout.paletteEntrySize) {
    palette[i] = Rgb{entry[2], entry[1], entry[0]};  // stored blue, green, red
  }
  return palette;
}

// Turns one channel of a packed pixel into 8 bits. Masks wider than the table are cut to their top
// bits first, which costs at most one step of the 8-bit result.
class ChannelScale {
 public:
  // A mask of 0 leaves the limit at 0 and the table zeroed, so that channel reads as 0 for every
  // pixel.
  explicit ChannelScale(std::uint32_t mask) {
    if (mask == 0) return;
    shift_ = static_cast<unsigned>(std::countr_zero(mask));
    unsigned width = static_cast<unsigned>(std::bit_width(mask >> shift_));
    if (width > kMaxTableBits) {
      // Raising the shift drops the low bits: a 16-bit mask 0xFFFF0000 goes from shift 16 to 20
      // and keeps its upper 12 bits.
      shift_ += width - kMaxTableBits;
      width = kMaxTableBits;
    }
    limit_ = (std::uint32_t{1} << width) - 1;
    // Adding half the limit rounds to the nearest step and maps the largest value to exactly 255.
    // For mask 0x07E0 the limit is 63, and 32 becomes (8160 + 31) / 63 = 130.
    for (std::uint32_t v = 0; v <= limit_; ++v) table_[v] = static_cast<std::uint8_t>((v * 255 + limit_ / 2) / limit_);
  }

  std::uint8_t operator()(std::uint32_t pixel) const { return table_[(pixel >> shift_) & limit_]; }

 private:
  static constexpr unsigned kMaxTableBits = 12;
  unsigned shift_ = 0;
  std::uint32_t limit_ = 0;
  std::array<std::uint8_t, std::size_t{1} << kMaxTableBits> table_{};
};

// Unpacks palette indices, several to a byte below 8 bits. With 2 bits, pixel 5 lies in byte 1,
// slot 1, so the shift is 8 - 2 * 2 = 4.
template <unsigned Bits>
void decodeIndexedRow(const std::uint8_t* in, Rgb* out, int width, const BmpPalette& palette) {
  if constexpr (Bits == 8) {
    for (int x = 0; x < width; ++x) out[x] = palette[in[x]];
  } else {
    constexpr unsigned kPerByte = 8 / Bits;
    constexpr unsigned kIndexMask = (1U << Bits) - 1;
    for (int x = 0; x < width; ++x) {
      const unsigned slot = static_cast<unsigned>(x) % kPerByte;
      const unsigned shift = 8 - Bits * (slot + 1);  // the leftmost pixel is in the high bits
      out[x] = palette[(in[static_cast<unsigned>(x) / kPerByte] >> shift) & kIndexMask];
    }
  }
}

// With 4 bytes per pixel the fourth is stepped over and ignored.
void decodeBgrRow(const std::uint8_t* in, Rgb* out, int width, std::size_t bytesPerPixel) {
  for (int x = 0; x < width; ++x, in += bytesPerPixel) out[x] = Rgb{in[2], in[1], in[0]};
}

template <unsigned Bytes>
void decodeMaskedRow(const std::uint8_t* in, Rgb* out, int width, const ChannelScale& red,
                     const ChannelScale& green, const ChannelScale& blue) {
  for (int x = 0; x < width; ++x, in += Bytes) {
    const std::uint32_t pixel = Bytes == 2 ? le16(in) : le32(in);
    out[x] = Rgb{red(pixel), green(pixel), blue(pixel)};
  }
}

Bitmap decodeUncompressed(std::span<const std::uint8_t> data, const BmpLayout& layout) {
  const std::uint64_t rowBits = static_cast<std::uint64_t>(layout.width) * layout.bitCount;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in
  // 16.
  const std::uint64_t stride = (rowBits + 31) / 32 * 4;
  const std::uint64_t lastRowBytes = (rowBits + 7) / 8;  // the final row's padding may be missing
  const std::uint64_t available = data.size() - layout.pixelOffset;
  const auto rows = static_cast<std::uint64_t>(layout.height);
  // A 5 x 3 picture of 24 bits needs 2 * 16 + 15 = 47 bytes; with 46, (46 - 15) / 16 = 1 is less
  // than 2 and it fails. The first test keeps the subtraction from wrapping. All this comes before
  // the bitmap is allocated, and the row loop has no bounds checks of its own.
  if (available < lastRowBytes || (available - lastRowBytes) / stride < rows - 1) failTruncatedPixels();

  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.height);
  Bitmap bitmap(width, height);
  const std::uint8_t* pixels = data.data() + layout.pixelOffset;
  const BmpPalette palette = layout.bitCount <= 8 ? readPalette(data, layout) : BmpPalette{};

  // With the default masks the stored bytes are already blue, green, red and one spare, so the
  // rows can be copied without the channel tables.
  const bool plain32 = layout.bitCount == 32 && layout.masks[0] == kDefault32RedMask &&
                       layout.masks[1] == kDefault32GreenMask && layout.masks[2] == kDefault32BlueMask;
  const bool masked = (layout.bitCount == 16 || layout.bitCount == 32) && !plain32;
  // Passing 0 when no masks are needed makes the constructor return early instead of filling a
  // table.
  const ChannelScale red(masked ? layout.masks[0] : 0);
  const ChannelScale green(masked ? layout.masks[1] : 0);
  const ChannelScale blue(masked ? layout.masks[2] : 0);

  for (int fileRow = 0; fileRow < height; ++fileRow) {
    const std::uint8_t* in = pixels + static_cast<std::size_t>(fileRow) * stride;
    // In a bottom-up file of height 3, file row 0 lands in picture row 2.
    Rgb* out = bitmap.row(layout.topDown ? fileRow : height - 1 - fileRow);
    switch (layout.bitCount) {
      case 1: decodeIndexedRow<1>(in, out, width, palette); break;
      case 2: decodeIndexedRow<2>(in, out, width, palette); break;
      case 4: decodeIndexedRow<4>(in, out, width, palette); break;
      case 8: decodeIndexedRow<8>(in, out, width, palette); break;
      case 16: decodeMaskedRow<2>(in, out, width, red, green, blue); break;
      case 24: decodeBgrRow(in, out, width, 3); break;
      default:
        if (plain32) {
          decodeBgrRow(in, out, width, 4);
        } else {
          decodeMaskedRow<4>(in, out, width, red, green, blue);
        }
        break;
    }
  }
  return bitmap;
}

// The bitmap starts out filled with palette entry 0 because decodeBmpRle writes only the pixels
// its commands reach. The data length cannot be judged beforehand here; the run-length decoder
// checks it as it goes and throws.
Bitmap decodeRle(std::span<const std::uint8_t> data, const BmpLayout& layout) {
  const BmpPalette palette = readPalette(data, layout);
  Bitmap bitmap(static_cast<int>(layout.width), static_cast<int>(layout.height), palette[0]);
  decodeBmpRle(data.subspan(layout.pixelOffset), layout.compression == kCompressionRle4, palette, bitmap);
  return bitmap;
}

}  // namespace

Bitmap decodeBmp(std::span<const std::uint8_t> data, std::size_t maxPixels) {
  const BmpLayout layout = readLayout(data, maxPixels);
  // The other codes that readLayout lets through are plain RGB and the two bit-field ones, which
  // differ only in where the masks come from.
  if (layout.compression == kCompressionRle8 || layout.compression == kCompressionRle4) {
    return decodeRle(data, layout);
  }
  return decodeUncompressed(data, layout);
}

// The file's bytes are needed only during the call, as the returned Bitmap owns its pixels.
Bitmap decodeBmpFile(const std::string& path, std::size_t maxPixels) {
  return decodeBmp(readPictureFile(path), maxPixels);
}

}  // namespace usbpanel
