// SPDX-License-Identifier: MIT
#pragma once
// How a picture of a given size goes onto the 800 x 480 canvas: its turn, the part of it shown and
// where that lands.

#include <cstdint>
#include <optional>

#include "common/rgb.h"
#include "picture/bitmap.h"
#include "picture/orientation.h"

namespace usbpanel {

enum class Fit {
  stretch,  // a picture that reaches 800 or 480 fills the canvas out of proportion; a smaller one keeps its size
  contain,  // the whole picture, proportions kept, with bars of the background colour
  cover,    // proportions kept, the centre cropped to fill the canvas
};

struct FitOptions {
  Fit fit = Fit::stretch;
  // Clockwise quarter turns instead of the portrait rule (a portrait picture is turned once).
  std::optional<int> quarterTurns;
  Rgb background{0, 0, 0};  // contain's bars
  bool useExif = true;      // show a photo upright as its EXIF Orientation says
};

struct FitPlan {
  Orientation orientation;
  std::uint8_t rotated = 0;  // the portrait rule or a chosen quarter turn turned it
  int width = 0;             // after the orientation
  int height = 0;
  bool scaled = false;  // drawn scaled over the whole canvas; otherwise at its own size
  Rect crop;            // of the oriented picture
  Rect into;            // on the canvas
};

// `exifOrientation`: the file's tag value, 0 when it has none.
FitPlan planFit(int storedWidth, int storedHeight, int exifOrientation, const FitOptions& options);

// The fit of the stretch rule: a picture that reaches 800 or 480 is stretched to exactly 800 x 480.
bool needsStretch(int width, int height);

}  // namespace usbpanel
