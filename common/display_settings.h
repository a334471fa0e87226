// SPDX-License-Identifier: MIT
#pragma once
// The panel's three display settings, each 0-255. All 0 at start and never reset.

#include <cstdint>

namespace usbpanel {

struct DisplaySettings {
  std::uint8_t brightness = 0;
  std::uint8_t contrast = 0;
  std::uint8_t saturation = 0;

  friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

}  // namespace usbpanel
