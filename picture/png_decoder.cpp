// SPDX-License-Identifier: MIT
#include "picture/png_decoder.h"

#include <png.h>

#include <vector>

#include "common/error.h"
#include "picture/file_bytes.h"

namespace usbpanel {

namespace {

// Decoding runs in two libpng steps: the header is read first, so the pixel count is checked
// before the bitmap is allocated, then the pixels go straight into the bitmap's rows with no copy
// between.
static_assert(sizeof(Rgb) == 3 && alignof(Rgb) == 1, "Bitmap rows must be libpng's RGB rows");

// `reason` is already a string of its own when made from image.message, so freeing the image first
// is harmless.
[[noreturn]] void fail(png_image& image, const std::string& path, const std::string& reason) {
  png_image_free(&image);
  throw Error("Cannot decode PNG picture '" + path + "': " + reason);
}

}  // namespace

Bitmap decodePngFile(const std::string& path, std::size_t maxPixels) {
  const std::vector<std::uint8_t> bytes = readPictureFile(path);
  // The simplified interface reports errors in the image record, never through longjmp here.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) fail(image, path, image.message);
  if (std::size_t{image.width} * image.height > maxPixels) {
    fail(image, path,
         "it is " + std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels, more than " +
             std::to_string(maxPixels));
  }
  image.format = PNG_FORMAT_RGB;
  Bitmap picture;
  picture.setSize(static_cast<int>(image.width), static_cast<int>(image.height));
  const png_color black{0, 0, 0};
  // Stride 0 means rows packed at 3 * width bytes, so the bitmap's rows must follow one another
  // without padding.
  if (png_image_finish_read(&image, &black, picture.row(0), 0, nullptr) == 0) fail(image, path, image.message);
  return picture;
}

}  // namespace usbpanel
