// SPDX-License-Identifier: MIT
#pragma once
// JPEGs the tests make themselves with libjpeg's compressor.

#include <cstdint>
#include <span>
#include <vector>

namespace usbpanel::testing {

struct JpegLayout {
  int components = 3;  // 1 gray, 3 colour, 4 inks (CMYK)
  int hSample = 2;     // of the luma component; chroma is 1x1; not for inks
  int vSample = 2;
  bool progressive = false;
  // Inks only: stored as YCCK rather than CMYK, and with Adobe's APP14 marker, the inks inverted as
  // Adobe's programs write them.
  bool ycck = false;
  bool adobe = false;
};

// The layouts the tests decode: chroma halved both ways, across only, or kept; progressive; gray.
inline constexpr JpegLayout k420{3, 2, 2, false};
inline constexpr JpegLayout k422{3, 2, 1, false};
inline constexpr JpegLayout k444{3, 1, 1, false};
inline constexpr JpegLayout kProgressive420{3, 2, 2, true};
inline constexpr JpegLayout kGray{1, 1, 1, false};
inline constexpr JpegLayout kGrayProgressive{1, 1, 1, true};
// Luma sampled three rows high: libjpeg hands its rows out three at a time.
inline constexpr JpegLayout kTallLuma{3, 1, 3, false};

// Gradients, a checkerboard and some noise: smooth areas, sharp edges and detail, so every stage
// (IDCT, upsampling, quantiser, dither, box filter) has work to do. Inks, 255 for full ink: cyan
// from none at the left edge to full at the right, magenta from the top down, yellow across, black
// in the right half only. `app1`, when given, is written as an APP1 segment.
std::vector<std::uint8_t> makeJpeg(const JpegLayout& layout, int width, int height,
                                   std::span<const std::uint8_t> app1 = {});

// An APP1 EXIF segment's content holding one Orientation entry of the given type, count and value
// in the first image's directory, little- or big-endian.
std::vector<std::uint8_t> exifWithOrientation(unsigned value, bool bigEndian = false, unsigned type = 3,
                                              unsigned count = 1);

}  // namespace usbpanel::testing
