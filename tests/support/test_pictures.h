// SPDX-License-Identifier: MIT
#pragma once
// Pictures the tests make themselves: a pattern bitmap and a 24-bit BMP file of it; the bytes and text of a file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/bitmap.h"

namespace usbpanel::testing {

// A picture whose every pixel differs from its neighbours, so a misplaced pixel shows.
Bitmap patternBitmap(int width, int height);

// Writes `picture` as a bottom-up 24-bit BMP with an info header.
void writeBmp(const std::filesystem::path& path, const Bitmap& picture);

// Every byte of a file; none when it cannot be read.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
std::string readFile(const std::filesystem::path& path);

// A folder of its own for one test, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

}  // namespace usbpanel::testing
