// SPDX-License-Identifier: MIT
#pragma once
// What the demo's panel monitor makes of the panel's three settings: a simple, visible effect, not
// a model of the real panel's optics. 0, the value the tool and the panel start with, leaves the
// picture as sent; higher values brighten, steepen and saturate it.

#include <cstdint>
#include <span>

#include "common/display_settings.h"

namespace usbpanel {

// Applies the settings in place to red-green-blue byte triples.
void applyDisplayEffect(std::span<std::uint8_t> rgb, DisplaySettings settings);

}  // namespace usbpanel
