#pragma once
// Turning a portrait picture into landscape.

#include "picture/bitmap.h"

namespace usbpanel {

// Turns `source` 90 degrees clockwise into `target`: the source's bottom-left corner becomes the
// target's top-left corner. Every target pixel is written, so what `target` held does not matter.
void RotateClockwise(const Bitmap& source, Bitmap& target);

}  // namespace usbpanel
