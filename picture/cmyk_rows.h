// SPDX-License-Identifier: MIT
#pragma once
// Print-workflow JPEGs hold ink, not light: CMYK, or YCCK, which libjpeg turns into CMYK. Each
// pixel is made RGB by the usual rule, R = 255 (1 - C)(1 - K) and so on. Files written by Adobe's
// programs (they carry its APP14 marker) store the inks inverted, 255 for none.

#include <cstdint>

#include "common/rgb.h"

namespace usbpanel {

void cmykRowToRgb(const std::uint8_t* cmyk, Rgb* rgb, unsigned width, bool adobeInverted);

}  // namespace usbpanel
