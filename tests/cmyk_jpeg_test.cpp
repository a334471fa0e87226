// SPDX-License-Identifier: MIT
// Print-workflow JPEGs (CMYK, and YCCK, as Adobe's programs write them) decoded to RGB, against a
// reference made here: libjpeg's own CMYK samples, turned into light by R = 255 (1 - C)(1 - K).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture/jpeg_decoder.h"

namespace usbpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 61;  // partial edge blocks
constexpr int kHeight = 37;

struct InkFile {
  const char* name;
  J_COLOR_SPACE stored;  // JCS_CMYK or JCS_YCCK
  bool adobe;            // with Adobe's APP14 marker, and so its inks inverted
};

void PrintTo(const InkFile& file, std::ostream* os) { *os << file.name; }

// Ink amounts, 255 for full ink: a gradient of each ink and of black, so every channel matters.
std::uint8_t ink(int x, int y, int channel) {
  switch (channel) {
    case 0: return static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
    case 1: return static_cast<std::uint8_t>(y * 255 / (kHeight - 1));
    case 2: return static_cast<std::uint8_t>((x + y) * 3 % 256);
    default: return static_cast<std::uint8_t>(x < kWidth / 2 ? 0 : (y * 7) % 256);
  }
}

Bytes makeInkJpeg(const InkFile& file) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, file.stored);
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.write_Adobe_marker = file.adobe ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(kWidth * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 4; ++c) {
        const std::uint8_t amount = ink(x, y, c);
        row[x * 4 + c] = file.adobe ? static_cast<JSAMPLE>(255 - amount) : amount;
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// libjpeg's CMYK samples with the decoder's settings, each turned into light the usual way.
std::vector<Rgb> reference(const Bytes& jpeg, bool adobe) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  EXPECT_EQ(cinfo.saw_Adobe_marker, adobe ? TRUE : FALSE);
  cinfo.out_color_space = JCS_CMYK;
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_block_smoothing = TRUE;
  jpeg_start_decompress(&cinfo);
  std::vector<Rgb> pixels;
  std::vector<JSAMPLE> row(cinfo.output_width * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
      double inks[4];
      for (int c = 0; c < 4; ++c) inks[c] = (adobe ? 255 - row[x * 4 + c] : row[x * 4 + c]) / 255.0;
      const auto light = [&](int c) { return static_cast<std::uint8_t>(std::lround(255 * (1 - inks[c]) * (1 - inks[3]))); };
      pixels.push_back(Rgb{light(0), light(1), light(2)});
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

class InkJpeg : public ::testing::TestWithParam<InkFile> {};

TEST_P(InkJpeg, DecodesToTheLightItsInksLetThrough) {
  const Bytes jpeg = makeInkJpeg(GetParam());
  const std::vector<Rgb> expected = reference(jpeg, GetParam().adobe);
  const Bitmap decoded = decodeJpeg(jpeg);
  ASSERT_EQ(decoded.width(), kWidth);
  ASSERT_EQ(decoded.height(), kHeight);
  const std::vector<Rgb> got(decoded.pixels().begin(), decoded.pixels().end());
  EXPECT_EQ(got, expected);
  // And it is the picture that was meant: no ink is white, full black is black.
  EXPECT_GT(decoded.pixel(0, 0).r, 240);
  EXPECT_LT(decoded.pixel(kWidth - 1, 0).r, 16);
}

const InkFile kInkFiles[] = {
    {"AdobeCmyk", JCS_CMYK, true},
    {"AdobeYcck", JCS_YCCK, true},
    {"PlainCmyk", JCS_CMYK, false},
};

INSTANTIATE_TEST_SUITE_P(Files, InkJpeg, ::testing::ValuesIn(kInkFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbpanel
