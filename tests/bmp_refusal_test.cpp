// SPDX-License-Identifier: MIT
// BMP files the decoder must refuse, written here byte by byte: damaged headers and RLE streams, cut
// pixel data, sizes that lie; each refused with the reason the user reads, before anything large is
// allocated.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "picture/bmp_decoder.h"
#include "support/bmp_fields.h"

// Records the largest single allocation, so a test can show that a lying header is refused
// before the decoder reserves memory for it.
namespace {
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

void* operator new(std::size_t size) {
  std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Kept out of line: inlined, they make GCC pair every `new` it sees with a bare free().
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace usbpanel {
namespace {

using testing::BmpFile;
using testing::Bytes;
using testing::kBitFields;
using testing::kRle8;
using testing::packRows;
using testing::refusal;
using testing::testPalette;

TEST(BmpRle, DamagedStreamsAreRefused) {
  struct Case {
    const char* name;
    std::int32_t height;
    Bytes stream;
    const char* message;
  };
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
  const Bytes cut(whole.begin(), whole.end() - 4);
  EXPECT_EQ(refusal(cut), "BMP file is truncated: its pixel data is shorter than its header says");
}

TEST(BmpRefusal, DamagedHeadersGiveAClearReason) {
  struct Case {
    const char* name;
    std::function<void(BmpFile&)> damage;
    const char* message;
  };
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
    BmpFile file = small24();
    c.damage(file);
    const std::string message = refusal(file.bytes());
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(BmpRefusal, GarbageAndShortInputIsNotABmp) {
  const Bytes empty;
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
  BmpFile hugeRle = huge;
  hugeRle.bitCount = 8;
  hugeRle.compression = kRle8;
  hugeRle.pixels = {0, 1};
  BmpFile widest = huge;
  widest.width = INT32_MAX;
  widest.height = INT32_MIN;
  for (const BmpFile* file : {&huge, &hugeRle, &widest}) {
    const Bytes bytes = file->bytes();
    largestAllocation = 0;
    const std::string message = refusal(bytes);
    EXPECT_LT(largestAllocation.load(), std::size_t{1} << 20);
    EXPECT_NE(message.find("BMP picture too large"), std::string::npos) << message;
  }
  EXPECT_NE(refusal(huge.bytes()).find("(65535 x 65535 pixels)"), std::string::npos);

  // The limit is the caller's: one pixel more than allowed is refused, exactly the limit is not.
  const Bytes ten = small24(5, 2).bytes();
  EXPECT_NE(refusal(ten, 9).find("BMP picture too large (5 x 2 pixels)"), std::string::npos);
  EXPECT_EQ(decodeBmp(ten, 10).width(), 5);
}

}  // namespace
}  // namespace usbpanel
