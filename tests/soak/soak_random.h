// SPDX-License-Identifier: MIT
#pragma once
// The random pieces of a soak cycle: frames, settings, link speeds, bytes.

#include <cstdint>
#include <random>
#include <vector>

#include "common/display_settings.h"
#include "common/panel_frame.h"
#include "common/picture_placement.h"
#include "link/virtual/link_speed.h"

namespace usbpanel::soak {

struct Frame {
  EncodedFrame encoded;
  PicturePlacement placement;
};

// A whole-panel frame, one of a whole number of chunks, or a small picture, anywhere, hanging off
// the edges or not, of random words;
// with `streamed`, one of at least a full chunk, so that its stream has a middle.
Frame randomFrame(std::mt19937_64& rng, bool streamed = false);
DisplaySettings randomSettings(std::mt19937_64& rng);
link::VirtualLinkSpeed randomSpeed(std::mt19937_64& rng);
// Up to `most` bytes of any values.
std::vector<std::uint8_t> randomBytes(std::mt19937_64& rng, std::size_t most);

}  // namespace usbpanel::soak
