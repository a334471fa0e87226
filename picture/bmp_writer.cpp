// SPDX-License-Identifier: MIT
#include "picture/bmp_writer.h"

#include "common/output_file.h"

namespace usbpanel {

namespace {

// Builds an uncompressed 24-bit BMP in memory by appending the two headers and then the rows,
// bottom row first, and hands the bytes to writeOutputFile. Fields are appended in file order with
// no positions given, so adding, dropping or reordering a put call shifts everything behind it.
constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dpi

// Low byte first, as BMP stores its numbers; put32 builds on this by sending the low half first.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> encodeBmp(const Bitmap& picture) {
  const auto width = static_cast<std::uint32_t>(picture.width());
  const auto height = static_cast<std::uint32_t>(picture.height());
  // Rounds up to a multiple of 4: a width of 5 gives 15 bytes of colour and a stride of 16.
  const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
  const std::uint32_t dataOffset = kFileHeaderBytes + kInfoHeaderBytes;
  std::vector<std::uint8_t> out;
  out.reserve(dataOffset + std::size_t{stride} * height);
  out.push_back('B');
  out.push_back('M');
  put32(out, dataOffset + stride * height);
  put32(out, 0);
  put32(out, dataOffset);
  put32(out, kInfoHeaderBytes);
  put32(out, width);
  put32(out, height);  // positive: bottom-up
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);  // BI_RGB
  put32(out, stride * height);
  put32(out, kPixelsPerMetre);
  put32(out, kPixelsPerMetre);
  put32(out, 0);
  put32(out, 0);
  for (int y = picture.height() - 1; y >= 0; --y) {
    const Rgb* row = picture.row(y);
    for (std::uint32_t x = 0; x < width; ++x) {
      out.push_back(row[x].b);
      out.push_back(row[x].g);
      out.push_back(row[x].r);
    }
    // Adds 0 to 3 zero bytes, so the next row starts on a stride boundary.
    out.resize(out.size() + (stride - width * 3), 0);
  }
  return out;
}

void writeBmpFile(const std::string& path, const Bitmap& picture) { writeOutputFile(path, encodeBmp(picture)); }

}  // namespace usbpanel
