// SPDX-License-Identifier: MIT
#include "picture/bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "picture/box_scaler.h"

namespace usbpanel {

// Keeps a picture as one block of rows and fills, copies or scales into it. setSize sets the
// dimensions by which the other methods clip and find rows; stretchDraw leaves equal sizes to draw
// and the rest to scaleInto.
Bitmap::Bitmap(int width, int height, Rgb fill) { setSize(width, height, fill); }

void Bitmap::setSize(int width, int height, Rgb fill) {
  // A negative size becomes 0, which would otherwise turn huge in the cast below.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill);
}

void Bitmap::fill(Rect area, Rgb colour) {
  const int left = std::max(area.left, 0);
  const int top = std::max(area.top, 0);
  const int right = std::min(area.right, width_);
  const int bottom = std::min(area.bottom, height_);
  // The inner max keeps the range empty when the area ends left of its start.
  for (int y = top; y < bottom; ++y) std::fill(row(y) + left, row(y) + std::max(left, right), colour);
}

void Bitmap::draw(const Bitmap& source, int x, int y) {
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  // Added in 64 bits, so a large x cannot overflow.
  const int right = std::min<std::int64_t>(std::int64_t{x} + source.width(), width_);
  const int bottom = std::min<std::int64_t>(std::int64_t{y} + source.height(), height_);
  if (left >= right || top >= bottom) return;
  const auto count = static_cast<std::size_t>(right - left);
  for (int ty = top; ty < bottom; ++ty) {
    // With x at -3, copying starts at source column 3.
    std::memcpy(row(ty) + left, source.row(ty - y) + (left - x), count * sizeof(Rgb));
  }
}

void Bitmap::stretchDraw(const Bitmap& source, Rect target) {
  if (source.empty() || target.right <= target.left || target.bottom <= target.top) return;
  if (target.right - target.left == source.width() && target.bottom - target.top == source.height()) {
    draw(source, target.left, target.top);
    return;
  }
  scaleInto(source, kUpright, *this, target);
}

}  // namespace usbpanel
