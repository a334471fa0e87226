// SPDX-License-Identifier: MIT
#include "support/test_jpegs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace usbpanel::testing {

namespace {

// Gives the amount of one ink at a pixel, from 0 to 255. The divisors are kept at 1 or more, so a
// picture one pixel wide or high yields 0 there instead of dividing by zero. With a width of 5, x
// = 4 gives 4 * 255 / 4 = 255.
std::uint8_t ink(int x, int y, int channel, int width, int height) {
  switch (channel) {
    case 0: return static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1));
    case 1: return static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1));
    case 2: return static_cast<std::uint8_t>((x + y) * 3 % 256);
    default: return static_cast<std::uint8_t>(x < width / 2 ? 0 : (y * 7) % 256);
  }
}

// Samples are interleaved, four to a pixel. With `inverted`, full ink is stored as 0 and none as
// 255; makeJpeg passes `layout.adobe` here, so the samples and the marker agree.
std::vector<JSAMPLE> inkSamples(int width, int height, bool inverted) {
  std::vector<JSAMPLE> samples;
  samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const std::uint8_t amount = ink(x, y, c, width, height);
        samples.push_back(static_cast<JSAMPLE>(inverted ? 255 - amount : amount));
      }
    }
  }
  return samples;
}

// The seed is fixed, so the same size and component count give the same samples on each call.
std::vector<JSAMPLE> testSamples(int width, int height, int components) {
  std::vector<JSAMPLE> samples;
  samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                  static_cast<std::size_t>(components));
  std::uint32_t seed = 0x2545F491;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Steps once per pixel whatever the component count, so gray and colour pictures share the
      // same noise. The unsigned arithmetic wraps by definition.
      seed = seed * 1664525U + 1013904223U;
      const int noise = static_cast<int>(seed >> 27);  // 0..31
      // The mask wraps the sum instead of clamping it: at width 800, x = 799 with noise 31 gives
      // 254 + 31 = 285, stored as 29.
      const int r = (x * 255 / width + noise) & 0xFF;
      const int g = y * 255 / height;
      const int b = ((x / 12 + y / 12) % 2 != 0) ? 225 : 30;
      if (components == 1) {
        // The weights add up to 4, so the result stays within a byte.
        samples.push_back(static_cast<JSAMPLE>((r + 2 * g + b) / 4));
      } else {
        samples.push_back(static_cast<JSAMPLE>(r));
        samples.push_back(static_cast<JSAMPLE>(g));
        samples.push_back(static_cast<JSAMPLE>(b));
      }
    }
  }
  return samples;
}

}  // namespace

std::vector<std::uint8_t> makeJpeg(const JpegLayout& layout, int width, int height, std::span<const std::uint8_t> app1) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  // A null buffer and zero size make libjpeg allocate the memory and grow it as needed; freeing it
  // is left to this function.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = layout.components;
  cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : layout.components == 4 ? JCS_CMYK : JCS_RGB;
  // Reads in_color_space, so that is set before; it also fills in the sampling factors and tables
  // that the steps below change.
  jpeg_set_defaults(&cinfo);
  if (layout.components == 4) {
    jpeg_set_colorspace(&cinfo, layout.ycck ? JCS_YCCK : JCS_CMYK);
    // jpeg_set_colorspace sets this flag itself, so the layout's choice has to come after it.
    cinfo.write_Adobe_marker = layout.adobe ? TRUE : FALSE;
  }
  jpeg_set_quality(&cinfo, 85, TRUE);
  if (layout.components == 3) {
    cinfo.comp_info[0].h_samp_factor = layout.hSample;
    cinfo.comp_info[0].v_samp_factor = layout.vSample;
  }
  if (layout.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg takes extra markers only between the start of compression and the first scanline.
  if (!app1.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  std::vector<JSAMPLE> samples = layout.components == 4 ? inkSamples(width, height, layout.adobe)
                                                        : testSamples(width, height, layout.components);
  const auto stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(layout.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = samples.data() + cinfo.next_scanline * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // `buffer` and `size` are final only once jpeg_finish_compress has flushed the output.
  std::vector<std::uint8_t> jpeg(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&cinfo);
  return jpeg;
}

std::vector<std::uint8_t> exifWithOrientation(unsigned value, bool bigEndian, unsigned type, unsigned count) {
  std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
  const auto put16 = [&](unsigned v) {
    const std::uint8_t hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v & 0xFF);
    out.insert(out.end(), bigEndian ? std::initializer_list<std::uint8_t>{hi, lo} : std::initializer_list<std::uint8_t>{lo, hi});
  };
  const auto put32 = [&](unsigned v) {
    if (bigEndian) {
      put16(v >> 16);
      put16(v & 0xFFFF);
    } else {
      put16(v & 0xFFFF);
      put16(v >> 16);
    }
  };
  out.push_back(bigEndian ? 'M' : 'I');
  out.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  // Offsets count from the byte order mark, not from "Exif": 2 + 2 + 4 bytes make 8.
  put32(8);  // the first directory follows the header
  put16(1);  // one entry
  put16(0x0112);
  put16(type);
  put32(count);
  // A SHORT value sits left-justified in the four value bytes.
  put16(value);
  put16(0);
  put32(0);  // no next directory
  return out;
}

}  // namespace usbpanel::testing
