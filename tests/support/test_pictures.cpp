// SPDX-License-Identifier: MIT
#include "support/test_pictures.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "picture/bmp_writer.h"

namespace usbpanel::testing {

// The casts wrap modulo 256. One step right adds 7 to red and 3 to green, one step down adds 1 and
// 5, so adjacent pixels differ even across a wrap.
Bitmap patternBitmap(int width, int height) {
  Bitmap picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.setPixel(x, y, Rgb{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 5 + 3 * x),
                                 static_cast<std::uint8_t>(x ^ y)});
    }
  }
  return picture;
}

void writeBmp(const std::filesystem::path& path, const Bitmap& picture) { writeBmpFile(path.string(), picture); }

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces stand for the end-of-stream iterator; a file that did not open gives an empty
  // result.
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "usbpanel-test-XXXXXX").string();
  // mkdtemp overwrites the trailing X's in place, so `pattern` holds the real folder name only
  // after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace usbpanel::testing
