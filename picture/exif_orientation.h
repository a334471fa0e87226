// SPDX-License-Identifier: MIT
#pragma once
// The EXIF Orientation tag of a JPEG's APP1 segment.

#include <cstdint>
#include <span>

namespace usbpanel {

// `app1` is the segment's content after its length ("Exif\0\0" and the TIFF data). Gives the tag's
// value 1-8 from the first image's directory, or 0 when there is none or it is malformed.
int exifOrientation(std::span<const std::uint8_t> app1);

}  // namespace usbpanel
