// SPDX-License-Identifier: MIT
#include "app/screen_centre.h"

namespace usbpanel {

// Adds half the leftover space to the area's own origin: a frame 300 wide in an area 1000 wide
// starting at 50 lands at 50 + 350 = 400.
QPoint centredPosition(const QRect& available, const QSize& frame) {
  return {available.x() + (available.width() - frame.width()) / 2,
          available.y() + (available.height() - frame.height()) / 2};
}

}  // namespace usbpanel
