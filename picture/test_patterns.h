// SPDX-License-Identifier: MIT
#pragma once
// Named 800 x 480 pictures for checking a panel: colour bars, ramps, a checkerboard, a grid and
// solid colours. Every colour in them is one a 5-6-5 word holds exactly, so what the panel shows is
// the picture itself, with nothing lost to the encoding.

#include <optional>
#include <span>
#include <string_view>

#include "picture/bitmap.h"

namespace usbpanel {

// In the order `pattern --list` prints them.
std::span<const std::string_view> testPatternNames();
// Nothing for a name that is not one of them.
std::optional<Bitmap> testPattern(std::string_view name);

}  // namespace usbpanel
