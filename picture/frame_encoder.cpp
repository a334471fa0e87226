#include "picture/frame_encoder.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "common/panel_geometry.h"
#include "link/protocol.h"

namespace usbpanel {

namespace {

// Encodes `count` pixels into words stored low byte first.
void encodeRun(const Rgb* pixels, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t word = encodePixel(pixels[i]);
    out[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
  }
}

}  // namespace

EncodedFrame encodeFrame(const PictureState& state, const DisplaySettings& settings) {
  EncodedFrame frame;
  frame.bytes.assign(kPanelPixels * 2, 0);
  const Bitmap* canvas = state.canvas.current();
  const PicturePlacement& placement = state.placement;

  std::size_t words = 0;
  if (state.stretched) {
    words = kPanelPixels;
    if (canvas) encodeRun(canvas->pixels().data(), kPanelPixels, frame.bytes.data());
  } else {
    const int width = state.PictureBitmap.width();
    const int height = state.PictureBitmap.height();
    words = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Only the part of the rectangle that lies on the canvas is read; the rest stays word 0.
    const int visibleWidth = std::clamp(kPanelWidth - int{placement.x}, 0, width);
    const int visibleHeight = std::clamp(kPanelHeight - int{placement.y}, 0, height);
    for (int r = 0; canvas && r < visibleHeight; ++r) {
      encodeRun(canvas->row(placement.y + r) + placement.x, static_cast<std::size_t>(visibleWidth),
                frame.bytes.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width) * 2);
    }
  }
  frame.byteCount = static_cast<std::uint32_t>(words * 2);
  frame.header = link::composePictureHeader(placement, settings, frame.byteCount);
  return frame;
}

void handOverPicture(link::LinkShared& shared, EncodedFrame&& frame) {
  std::scoped_lock lock(shared.LinkLock);
  shared.frame.bytes.swap(frame.bytes);
  shared.frame.byteCount = frame.byteCount;
  link::writePictureCommand(shared.commandPacket, frame.header);
  shared.flags.CommandPending = true;
  shared.flags.PicturePending = true;
  shared.handedOver.raise();
}

void downloadPicture(const PictureState& state, const DisplaySettings& settings, link::LinkShared& shared) {
  handOverPicture(shared, encodeFrame(state, settings));
}

}  // namespace usbpanel
