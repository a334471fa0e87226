// SPDX-License-Identifier: MIT
#include "picture/frame_encoder.h"

#include <algorithm>

#include "common/panel_geometry.h"

namespace usbpanel {

// Encodes canvas pixels at two bytes each into a buffer sized for the whole panel, with byteCount
// telling how much of it counts. A stretched picture takes the full canvas, or zeros when there is
// none. Otherwise the picture bitmap supplies only the dimensions, and its rows are packed one
// after another at the picture's own width.
EncodedFrame encodeFrame(const PictureState& state) {
  EncodedFrame frame;
  frame.bytes.resize(kPanelPixels * 2);
  frame.placement = state.placement;
  const Bitmap* canvas = state.canvas.current();
  std::uint8_t* out = frame.bytes.data();

  if (state.stretched) {
    frame.byteCount = static_cast<std::uint32_t>(kPanelPixels * 2);
    if (canvas) {
      encodePixels(canvas->pixels().data(), kPanelPixels, out);
    } else {
      std::fill_n(out, frame.byteCount, 0);
    }
    return frame;
  }

  const std::size_t width = static_cast<std::size_t>(state.PictureBitmap.width());
  const std::size_t height = static_cast<std::size_t>(state.PictureBitmap.height());
  frame.byteCount = static_cast<std::uint32_t>(width * height * 2);
  // Only the part of the rectangle that lies on the canvas is read; the rest is word 0.
  const std::size_t x = state.placement.x;
  const std::size_t y = state.placement.y;
  constexpr std::size_t canvasWidth = kPanelWidth;
  constexpr std::size_t canvasHeight = kPanelHeight;
  // The inner min keeps the subtraction from wrapping: x = 700 with width 200 leaves 100 columns,
  // x = 900 leaves 0. Without a canvas the width is 0, so the null pointer is not followed below.
  const std::size_t visibleWidth = canvas ? std::min(width, canvasWidth - std::min(x, canvasWidth)) : 0;
  const std::size_t visibleHeight = std::min(height, canvasHeight - std::min(y, canvasHeight));
  for (std::size_t r = 0; r < height; ++r) {
    std::uint8_t* row = out + r * width * 2;
    const std::size_t read = r < visibleHeight ? visibleWidth : 0;
    if (read) encodePixels(canvas->row(static_cast<int>(y + r)) + x, read, row);
    std::fill(row + read * 2, row + width * 2, std::uint8_t{0});
  }
  return frame;
}

}  // namespace usbpanel
