// SPDX-License-Identifier: MIT
#pragma once
// One 24-bit colour, 8 bits each of red, green and blue.

#include <cstdint>

namespace usbpanel {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

}  // namespace usbpanel
