// SPDX-License-Identifier: MIT
#pragma once
// Where the current picture lies on the 800 x 480 canvas; the picture command carries it.

#include <cstdint>

namespace usbpanel {

struct PicturePlacement {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;   // after rotation, or 800 when stretched
  std::uint16_t height = 0;  // after rotation, or 480 when stretched
  std::uint8_t rotated = 0;  // 1 when the last open turned a portrait picture

  friend bool operator==(const PicturePlacement&, const PicturePlacement&) = default;
};

}  // namespace usbpanel
