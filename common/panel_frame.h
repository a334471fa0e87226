#pragma once
// The pixel stream handed to the link worker: 5-6-5 words stored low byte first, rows from the top.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/panel_geometry.h"

namespace usbpanel {

struct PanelFrame {
  // Room for a whole 800 x 480 frame; bytes beyond byteCount are left over from earlier frames.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kPanelPixels * 2);
  std::uint32_t byteCount = 0;  // bytes still to send
};

}  // namespace usbpanel
