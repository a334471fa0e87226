// SPDX-License-Identifier: MIT
#pragma once
// The download button's hand-over: a frame the encoder made and its picture command, to the worker.

#include "common/display_settings.h"
#include "common/panel_frame.h"
#include "link/link_shared.h"

namespace usbpanel::link {

// One step under the LinkLock: the frame, its picture command (the frame's placement, the settings
// of the press and the frame's size), CommandPending and PicturePending. Gives the download's number,
// which the worker's frameSent report names once the frame is on the panel. `anotherFollows`: the
// caller hands over the next picture as soon as this one has gone (see PictureFollows).
FrameId handOverPicture(LinkShared& shared, EncodedFrame&& frame, const DisplaySettings& settings,
                        bool anotherFollows = false);

}  // namespace usbpanel::link
