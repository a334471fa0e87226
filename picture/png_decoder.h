// SPDX-License-Identifier: MIT
#pragma once
// PNG decoding through libpng's simplified interface, for the command line, which opens a picture
// by what it holds rather than by its name.

#include <string>

#include "picture/bitmap.h"
#include "picture/picture_limits.h"

namespace usbpanel {

// 8-bit sRGB; transparency is laid over black. Throws usbpanel::Error naming the file and libpng's
// reason, or when the picture has more than `maxPixels`.
Bitmap decodePngFile(const std::string& path, std::size_t maxPixels = kMaxPicturePixels);

}  // namespace usbpanel
