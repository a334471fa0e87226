// SPDX-License-Identifier: MIT
#pragma once
// A 24-bit RGB picture held in memory, rows from the top, each row from the left.

#include <cstddef>
#include <span>
#include <vector>

#include "common/large_blocks.h"
#include "common/rgb.h"

namespace usbpanel {

// A rectangle with its right and bottom edges exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, Rgb fill = {});

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  // Gives the picture a new size; its pixels are then all `fill`.
  void setSize(int width, int height, Rgb fill = {});

  Rgb pixel(int x, int y) const { return pixels_[index(x, y)]; }
  void setPixel(int x, int y, Rgb colour) { pixels_[index(x, y)] = colour; }

  Rgb* row(int y) { return pixels_.data() + index(0, y); }
  const Rgb* row(int y) const { return pixels_.data() + index(0, y); }
  std::span<Rgb> pixels() { return pixels_; }
  std::span<const Rgb> pixels() const { return pixels_; }

  // Fills the part of `area` that lies on the picture.
  void fill(Rect area, Rgb colour);
  // Draws `source` at its own size with its top-left corner at (x, y), cut off at the edges.
  void draw(const Bitmap& source, int x, int y);
  // Draws the whole of `source` scaled into `target`, cut off at the edges.
  void stretchDraw(const Bitmap& source, Rect target);

  friend bool operator==(const Bitmap&, const Bitmap&) = default;

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb, LargeBlockAllocator<Rgb>> pixels_;
};

}  // namespace usbpanel
