// SPDX-License-Identifier: MIT
#pragma once
// Everything one command's handlers and its link worker share, one object for the whole run.

#include "common/display_settings.h"
#include "link/link_shared.h"
#include "picture/picture_session.h"

namespace usbpanel::cli {

struct ToolState {
  link::LinkShared link;
  PictureState picture;
  DisplaySettings settings;
};

}  // namespace usbpanel::cli
