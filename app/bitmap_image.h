// SPDX-License-Identifier: MIT
#pragma once
// The core's 24-bit pictures as Qt images, for showing them.

#include <QImage>

#include "picture/bitmap.h"

namespace usbpanel {

// An RGB888 copy of `bitmap`, pixel for pixel.
QImage toImage(const Bitmap& bitmap);

}  // namespace usbpanel
