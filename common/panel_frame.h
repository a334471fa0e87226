// SPDX-License-Identifier: MIT
#pragma once
// The pixel stream handed to the link worker: 5-6-5 words stored low byte first, rows from the top.

#include <cstddef>
#include <cstdint>

#include "common/frame_bytes.h"
#include "common/panel_geometry.h"
#include "common/picture_placement.h"

namespace usbpanel {

struct PanelFrame {
  // Room for a whole 800 x 480 frame; bytes beyond byteCount are left over from earlier frames.
  // Not cleared: until the first hand-over none is sent, and untouched pages cost nothing.
  FrameBytes bytes = FrameBytes(kPanelPixels * 2);
  std::uint32_t byteCount = 0;  // bytes still to send
};

// A press's frame as the encoder made it, and where the picture lies on the panel.
struct EncodedFrame {
  FrameBytes bytes;  // room for a whole frame; only the first byteCount bytes are written
  std::uint32_t byteCount = 0;
  PicturePlacement placement;
};

}  // namespace usbpanel
