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
#include "support/test_jpegs.h"

namespace usbpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 61;  // partial edge blocks
constexpr int kHeight = 37;

struct InkFile {
  const char* name;
  testing::JpegLayout layout;
};

void PrintTo(const InkFile& file, std::ostream* os) { *os << file.name; }

// libjpeg's CMYK samples with the decoder's settings, each turned into light the usual way.
std::vector<Rgb> reference(const Bytes& jpeg, const testing::JpegLayout& layout) {
  const bool adobe = layout.adobe;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  EXPECT_EQ(cinfo.saw_Adobe_marker, adobe ? TRUE : FALSE);
  EXPECT_EQ(cinfo.jpeg_color_space, layout.ycck ? JCS_YCCK : JCS_CMYK);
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
  const testing::JpegLayout& layout = GetParam().layout;
  const Bytes jpeg = testing::makeJpeg(layout, kWidth, kHeight);
  const std::vector<Rgb> expected = reference(jpeg, layout);
  const Bitmap decoded = decodeJpeg(jpeg);
  ASSERT_EQ(decoded.width(), kWidth);
  ASSERT_EQ(decoded.height(), kHeight);
  const std::vector<Rgb> got(decoded.pixels().begin(), decoded.pixels().end());
  EXPECT_EQ(got, expected);
  // And it is the picture that was meant: no ink is white, full cyan lets no red through.
  EXPECT_GT(decoded.pixel(0, 0).r, 240);
  EXPECT_LT(decoded.pixel(kWidth - 1, 0).r, 16);
}

const InkFile kInkFiles[] = {
    {"AdobeCmyk", {.components = 4, .adobe = true}},
    {"AdobeYcck", {.components = 4, .ycck = true, .adobe = true}},
    {"PlainCmyk", {.components = 4}},
};

INSTANTIATE_TEST_SUITE_P(Files, InkJpeg, ::testing::ValuesIn(kInkFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbpanel
