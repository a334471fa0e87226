#pragma once
// The download button's work: what the canvas shows of the picture, as 5-6-5 words, handed to the
// link worker together with its picture command.

#include <cstdint>
#include <vector>

#include "common/display_settings.h"
#include "common/packets.h"
#include "common/rgb.h"
#include "link/link_shared.h"
#include "picture/picture_session.h"

namespace usbpanel {

// Blue in bits 15-11, green in 10-5, red in 4-0; the low bits are dropped, no rounding.
constexpr std::uint16_t encodePixel(Rgb colour) {
  return static_cast<std::uint16_t>(((colour.b >> 3) << 11) | ((colour.g >> 2) << 5) | (colour.r >> 3));
}

struct EncodedFrame {
  std::vector<std::uint8_t> bytes;  // room for a whole frame; the first byteCount bytes are the stream
  std::uint32_t byteCount = 0;
  PictureHeader header{};
};

// Reads the whole canvas when stretched, otherwise the picture's rectangle at X, Y. A position
// that lies outside the canvas is sent as word 0; nothing is read outside it.
EncodedFrame encodeFrame(const PictureState& state, const DisplaySettings& settings);

// One step under the LinkLock: the frame, its picture command, CommandPending and PicturePending.
void handOverPicture(link::LinkShared& shared, EncodedFrame&& frame);

// Encode and hand over, as a press of the download button.
void downloadPicture(const PictureState& state, const DisplaySettings& settings, link::LinkShared& shared);

}  // namespace usbpanel
