// SPDX-License-Identifier: MIT
// A small JPEG whose frame header claims a large picture: once its data has ended, the rest of the
// picture is filled in cheaply, and is what libjpeg itself would have decoded there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture/jpeg_decoder.h"
#include "support/test_jpegs.h"

namespace usbpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Claim {
  const char* name;
  testing::JpegLayout layout;
  int width;  // claimed; the data holds 64 x 64
  int height;
  // A dithered picture's filled rows repeat the last row's pattern where libjpeg would go on
  // dithering: the same grey on average, not the same pixels.
  bool dithered = false;
};

void PrintTo(const Claim& claim, std::ostream* os) { *os << claim.name; }

Bytes claiming(const Claim& claim) {
  Bytes jpeg = testing::makeJpeg(claim.layout, 64, 64);
  for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2)) {
      jpeg[at + 5] = static_cast<std::uint8_t>(claim.height >> 8);
      jpeg[at + 6] = static_cast<std::uint8_t>(claim.height);
      jpeg[at + 7] = static_cast<std::uint8_t>(claim.width >> 8);
      jpeg[at + 8] = static_cast<std::uint8_t>(claim.width);
      break;
    }
  }
  return jpeg;
}

// libjpeg's whole decode, with the decoder's settings, every row as it comes.
Bitmap libjpegDecode(const Bytes& jpeg) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  errors.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_block_smoothing = TRUE;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
  } else {
    cinfo.out_color_space = JCS_RGB;
  }
  jpeg_start_decompress(&cinfo);
  Bitmap picture(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  std::vector<JSAMPLE> row(cinfo.output_width * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (int x = 0; x < picture.width(); ++x) {
      if (cinfo.quantize_colors) {
        const JSAMPLE level = cinfo.colormap[0][row[x]];
        picture.setPixel(x, y, Rgb{level, level, level});
      } else {
        picture.setPixel(x, y, Rgb{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]});
      }
    }
  }
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return picture;
}

class ClaimedSize : public ::testing::TestWithParam<Claim> {};

TEST_P(ClaimedSize, IsFilledInAsLibjpegWouldFillIt) {
  const Bytes jpeg = claiming(GetParam());
  std::vector<std::string> warnings;
  JpegOptions options;
  options.warning = [&warnings](const std::string& warning) { warnings.push_back(warning); };
  const Bitmap decoded = decodeJpeg(jpeg, options);
  const Bitmap expected = libjpegDecode(jpeg);
  ASSERT_EQ(decoded.width(), GetParam().width);
  ASSERT_EQ(decoded.height(), GetParam().height);
  const auto mean = [](const Bitmap& picture, int y) {
    double sum = 0;
    for (int x = 0; x < picture.width(); ++x) sum += picture.pixel(x, y).r + picture.pixel(x, y).g + picture.pixel(x, y).b;
    return sum / (3.0 * picture.width());
  };
  int firstDifferentRow = -1;
  for (int y = 0; y < expected.height(); ++y) {
    bool same = true;
    for (int x = 0; x < expected.width() && same; ++x) same = decoded.pixel(x, y) == expected.pixel(x, y);
    if (!same && firstDifferentRow < 0) firstDifferentRow = y;
    if (!same && GetParam().dithered) {
      ASSERT_NEAR(mean(decoded, y), mean(expected, y), 1.0) << "row " << y;
    }
  }
  if (GetParam().dithered) {
    // The data fills the first 8-row band; it and the margin after it are libjpeg's own.
    EXPECT_GE(firstDifferentRow, 24);
  } else {
    EXPECT_EQ(firstDifferentRow, -1);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"JPEG warning #117: Corrupt JPEG data: premature end of data segment"});
}

// Each more than a large photo's pixels, so the rest is filled in; within the decoder's limit.
const Claim kClaims[] = {
    {"Baseline420", {3, 2, 2, false}, 4000, 3000},
    {"Baseline444", {3, 1, 1, false}, 3100, 3100},
    {"Grayscale", {1, 1, 1, false}, 3000, 3000, true},
};

INSTANTIATE_TEST_SUITE_P(Files, ClaimedSize, ::testing::ValuesIn(kClaims),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbpanel
