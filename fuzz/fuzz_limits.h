// SPDX-License-Identifier: MIT
#pragma once
// What a fuzzer lets one input cost. The program's limits are sized for the largest picture a user
// may open; a fuzzer holds the picture far smaller so that thousands of inputs run each second, and
// its scan budget must shrink with it, or a forged progressive file (a few bytes a scan) costs
// seconds whatever the picture's size.

#include <cstddef>
#include <cstdint>

#include "picture/jpeg_decoder.h"
#include "picture/picture_limits.h"

namespace usbpanel::fuzz {

// The program's blocks of progressive scans per pixel of its picture limit, for a smaller limit.
inline JpegOptions jpegOptionsFor(std::size_t maxPixels) {
  JpegOptions options;
  options.maxPixels = maxPixels;
  options.maxScanBlocks = std::uint64_t{maxPixels} * kMaxJpegScanBlocks / kMaxPicturePixels;
  return options;
}

}  // namespace usbpanel::fuzz
