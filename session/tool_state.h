// SPDX-License-Identifier: MIT
#pragma once
// Everything a front end's handlers and the link worker share, one object for the whole run.

#include "common/display_settings.h"
#include "link/link_shared.h"
#include "picture/picture_session.h"

namespace usbpanel {

struct ToolState {
  link::LinkShared link;
  PictureState picture;
  DisplaySettings settings;
};

}  // namespace usbpanel
