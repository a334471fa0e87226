// SPDX-License-Identifier: MIT
#pragma once
// Turning a portrait picture into landscape.

#include "picture/bitmap.h"
#include "picture/orientation.h"

namespace usbpanel {

// Turns `source` 90 degrees clockwise into `target`: the source's bottom-left corner becomes the
// target's top-left corner. Every target pixel is written, so what `target` held does not matter.
void RotateClockwise(const Bitmap& source, Bitmap& target);

// `source` turned or mirrored as `orientation` says.
Bitmap oriented(Bitmap source, Orientation orientation);

}  // namespace usbpanel
