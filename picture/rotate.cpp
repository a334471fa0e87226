// SPDX-License-Identifier: MIT
#include "picture/rotate.h"

#include <algorithm>

namespace usbpanel {

namespace {
// Square tiles keep both the rows read and the columns written in cache.
constexpr int kTile = 64;
}  // namespace

// The two must be different bitmaps, as `target` is resized before `source` is read.
void RotateClockwise(const Bitmap& source, Bitmap& target) {
  const int width = source.width();
  const int height = source.height();
  target.setSize(height, width);
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = std::min(y0 + kTile, height);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = std::min(x0 + kTile, width);
      for (int y = y0; y < y1; ++y) {
        const Rgb* in = source.row(y);
        // A source row becomes a target column, the last row the leftmost: in a 3 x 2 source,
        // pixel (0, 1) goes to row 0, column 0, and (2, 0) to row 2, column 1.
        const int column = height - 1 - y;
        for (int x = x0; x < x1; ++x) target.row(x)[column] = in[x];
      }
    }
  }
}

Bitmap oriented(Bitmap source, Orientation orientation) {
  if (orientation == kUpright) return source;
  Bitmap target;
  // The plain quarter turn takes the tiled path; other turns and mirrorings are mapped pixel by
  // pixel below.
  if (orientation == clockwise(1)) {
    RotateClockwise(source, target);
    return target;
  }
  const int width = source.width();
  const int height = source.height();
  target.setSize(orientation.transpose ? height : width, orientation.transpose ? width : height);
  for (int y = 0; y < height; ++y) {
    const Rgb* in = source.row(y);
    for (int x = 0; x < width; ++x) {
      // Takes the source's width and height, not the target's, which are swapped when transposing.
      const Point p = orientedPoint(orientation, width, height, {x, y});
      target.row(p.y)[p.x] = in[x];
    }
  }
  return target;
}

}  // namespace usbpanel
