// SPDX-License-Identifier: MIT
#include "picture/cmyk_rows.h"

namespace usbpanel {

namespace {

// light * light / 255, rounded to the nearest.
std::uint8_t lit(unsigned colourLight, unsigned blackLight) {
  return static_cast<std::uint8_t>((colourLight * blackLight + 127) / 255);
}

}  // namespace

void cmykRowToRgb(const std::uint8_t* cmyk, Rgb* rgb, unsigned width, bool adobeInverted) {
  // The light each ink lets through: an inverted sample is that already.
  const unsigned flip = adobeInverted ? 0 : 255;
  for (unsigned x = 0; x < width; ++x, cmyk += 4) {
    const unsigned black = cmyk[3] ^ flip;
    rgb[x] = Rgb{lit(cmyk[0] ^ flip, black), lit(cmyk[1] ^ flip, black), lit(cmyk[2] ^ flip, black)};
  }
}

}  // namespace usbpanel
