// SPDX-License-Identifier: MIT
#pragma once
// The panel's fixed size, shared by the canvas, the encoder and the frame buffer.

#include <cstddef>

namespace usbpanel {

inline constexpr int kPanelWidth = 800;
inline constexpr int kPanelHeight = 480;
inline constexpr std::size_t kPanelPixels = std::size_t{kPanelWidth} * kPanelHeight;

}  // namespace usbpanel
