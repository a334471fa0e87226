// SPDX-License-Identifier: MIT
#include "bench_pictures.h"

#include <cstdio>
#include <jpeglib.h>
#include <stdexcept>

namespace usbpanel::bench {

// Computes a test picture from pixel coordinates alone, so equal sizes give equal pixels on every
// run, and compresses a picture to a file through libjpeg. Rows pass to the compressor straight
// from the bitmap, one at a time, which requires Rgb to be exactly three packed bytes in the order
// r, g, b.
Bitmap photoLike(int width, int height) {
  Bitmap picture(width, height);
  for (int y = 0; y < height; ++y) {
    Rgb* row = picture.row(y);
    for (int x = 0; x < width; ++x) {
      // The shift keeps the top four bits of the wrapped 32-bit hash, so noise is 0 to 15; x = 1,
      // y = 0 gives 9.
      const unsigned noise = (static_cast<unsigned>(x) * 2654435761U ^ static_cast<unsigned>(y) * 40503U) >> 28;
      row[x] = Rgb{static_cast<std::uint8_t>(x * 255 / width + noise), static_cast<std::uint8_t>(y * 255 / height),
                   static_cast<std::uint8_t>((x + y) % 256)};
    }
  }
  return picture;
}

void writeJpeg(const std::string& path, const Bitmap& picture) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // Set before the compressor is created, since creation can already report errors. The standard
  // handler exits the process on a fatal one, hence no checks below.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs the input colour space set above, and resets the quality, so jpeg_set_quality must
  // follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row = reinterpret_cast<JSAMPLE*>(const_cast<Rgb*>(picture.row(static_cast<int>(cinfo.next_scanline))));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

}  // namespace usbpanel::bench
