// SPDX-License-Identifier: MIT
#pragma once
// Windows bitmap decoding of our own: core and info headers up to V5, 1/4/8-bit palettes,
// 16/24/32-bit with and without bit fields, RLE4 and RLE8.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "picture/bitmap.h"
#include "picture/picture_limits.h"

namespace usbpanel {

// Throws usbpanel::Error with a message the operator can act on for any file it cannot read,
// before anything large is allocated.
Bitmap decodeBmp(std::span<const std::uint8_t> data, std::size_t maxPixels = kMaxPicturePixels);
Bitmap decodeBmpFile(const std::string& path, std::size_t maxPixels = kMaxPicturePixels);

}  // namespace usbpanel
