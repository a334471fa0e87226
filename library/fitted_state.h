// SPDX-License-Identifier: MIT
#pragma once
// What a FittedPicture holds: the picture as the window's picture steps leave it, and what the
// decoder warned of.

#include <string>
#include <vector>

#include <usbpanel/picture.h>

#include "picture/picture_session.h"

namespace usbpanel::detail {

class FittedState {
 public:
  PictureState picture;
  std::vector<std::string> warnings;
};

}  // namespace usbpanel::detail
