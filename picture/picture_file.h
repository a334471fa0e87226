// SPDX-License-Identifier: MIT
#pragma once
// Which decoder a picture file's name asks for.

#include <string>

#include "picture/bitmap.h"
#include "picture/jpeg_decoder.h"

namespace usbpanel {

enum class PictureKind { jpeg, bmp, unsupported };

// The extension is the part of the file's name from its last period on, compared in upper case:
// ".JPG" and ".BMP" only (so ".jpeg" is refused).
PictureKind pictureKindOf(const std::string& path);

// Decodes the file with the decoder its kind asks for; throws usbpanel::Error when it cannot.
Bitmap decodePictureFile(const std::string& path, PictureKind kind, const JpegOptions& jpegOptions);

}  // namespace usbpanel
