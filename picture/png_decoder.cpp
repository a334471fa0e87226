// SPDX-License-Identifier: MIT
#include "picture/png_decoder.h"

#include <vector>

#include "common/error.h"
#include "common/png_library.h"
#include "picture/file_bytes.h"

namespace usbpanel {

namespace {

static_assert(sizeof(Rgb) == 3 && alignof(Rgb) == 1, "Bitmap rows must be libpng's RGB rows");

// The reason is already a std::string copy of image.message, so it outlives the free, which must
// come before the throw because nothing else releases libpng's read state.
[[noreturn]] void fail(png_image& image, const std::string& path, const std::string& reason) {
  pngLibrary().free(&image);
  throw Error("Cannot decode PNG picture '" + path + "': " + reason);
}

}  // namespace

Bitmap decodePngFile(const std::string& path, std::size_t maxPixels) {
  return decodePng(readPictureFile(path), path, maxPixels);
}

Bitmap decodePng(std::span<const std::uint8_t> bytes, const std::string& path, std::size_t maxPixels) {
  // The simplified interface reports errors in the image record, never through longjmp here.
  const PngLibrary& png = pngLibrary();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png.beginReadFromMemory(&image, bytes.data(), bytes.size()) == 0) fail(image, path, image.message);
  // Widened before multiplying: with a 64-bit size_t, 65536 x 65536 gives 2^32, where a 32-bit
  // product would wrap to 0 and pass. Checked before setSize allocates.
  if (std::size_t{image.width} * image.height > maxPixels) {
    fail(image, path,
         "it is " + std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels, more than " +
             std::to_string(maxPixels));
  }
  // Set between the two calls, since the first fills in the file's own format; grey, palette and
  // 16-bit files are converted to this one.
  image.format = PNG_FORMAT_RGB;
  Bitmap picture;
  picture.setSize(static_cast<int>(image.width), static_cast<int>(image.height));
  const png_color black{0, 0, 0};
  if (png.finishRead(&image, &black, picture.row(0), 0, nullptr) == 0) fail(image, path, image.message);
  return picture;
}

}  // namespace usbpanel
