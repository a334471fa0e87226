// SPDX-License-Identifier: MIT
#pragma once
// Which decoder a picture file asks for: by its name, as the window goes, or by its first bytes, as
// the command line goes.

#include <string>

#include "picture/bitmap.h"
#include "picture/jpeg_decoder.h"

namespace usbpanel {

enum class PictureKind { jpeg, bmp, png, unsupported };

// The extension is the part of the file's name from its last period on, compared in upper case:
// ".JPG" and ".BMP" only (so ".jpeg" is refused).
// Never png.
PictureKind pictureKindOf(const std::string& path);

// From the file's first bytes: FF D8 a JPEG, "BM" a BMP, the PNG signature a PNG; anything else
// unsupported. Throws usbpanel::Error as PictureFile does for a file that cannot be opened.
PictureKind pictureKindOfContent(const std::string& path);

// Decodes the file with the decoder its kind asks for; throws usbpanel::Error when it cannot.
Bitmap decodePictureFile(const std::string& path, PictureKind kind, const JpegOptions& jpegOptions);

}  // namespace usbpanel
