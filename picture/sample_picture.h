// SPDX-License-Identifier: MIT
#pragma once
// A landscape picture the program draws itself, for the demo and a first try without a file.

#include "picture/bitmap.h"

namespace usbpanel {

// 800 x 480: a colour wheel of hues across the top, grey steps, primary bars and a frame, so that
// colour order, levels and edges can all be checked on the panel.
Bitmap samplePicture();

}  // namespace usbpanel
