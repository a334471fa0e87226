// SPDX-License-Identifier: MIT
#include "app/bitmap_image.h"

namespace usbpanel {

// Copies row by row, asking scanLine() each time because Qt pads lines to four bytes: three pixels
// fill 9 bytes of 12.
QImage toImage(const Bitmap& bitmap) {
  QImage image(bitmap.width(), bitmap.height(), QImage::Format_RGB888);
  for (int y = 0; y < bitmap.height(); ++y) {
    const Rgb* source = bitmap.row(y);
    uchar* target = image.scanLine(y);
    for (int x = 0; x < bitmap.width(); ++x) {
      *target++ = source[x].r;
      *target++ = source[x].g;
      *target++ = source[x].b;
    }
  }
  return image;
}

}  // namespace usbpanel
