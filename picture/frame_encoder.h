// SPDX-License-Identifier: MIT
#pragma once
// The download button's encoding: what the canvas shows of the picture, as 5-6-5 words.

#include "common/panel_frame.h"
#include "picture/picture_session.h"
#include "picture/pixel_encoder.h"

namespace usbpanel {

// Reads the whole canvas when stretched, otherwise the picture's rectangle at X, Y. A position
// that lies outside the canvas is sent as word 0; nothing is read outside it.
EncodedFrame encodeFrame(const PictureState& state);

}  // namespace usbpanel
