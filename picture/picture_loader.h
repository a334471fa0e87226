// SPDX-License-Identifier: MIT
#pragma once
// A picture file made into what the canvas shows. A picture that is scaled is streamed from the
// decoder into the box filter, so it never exists at full size.

#include <string>

#include "picture/bitmap.h"
#include "picture/fit_plan.h"
#include "picture/jpeg_decoder.h"
#include "picture/picture_file.h"

namespace usbpanel {

struct LoadedPicture {
  FitPlan plan;
  Bitmap picture;  // when not scaled: the picture after its turn, at its own size
  Bitmap canvas;   // when scaled: the whole 800 x 480 canvas
};

// Throws usbpanel::Error when the file cannot be read or decoded.
LoadedPicture loadPicture(const std::string& path, PictureKind kind, const JpegOptions& jpeg, const FitOptions& fit);
LoadedPicture loadJpeg(std::span<const std::uint8_t> data, const JpegOptions& jpeg, const FitOptions& fit);

// The same from a picture already decoded at its stored size.
LoadedPicture fitDecoded(Bitmap decoded, int exifOrientation, const FitOptions& fit);

}  // namespace usbpanel
