// SPDX-License-Identifier: MIT
#pragma once
// Where the demo's two windows go: the panel monitor beside the operator window, at actual size
// wherever the screen has room for both, and always wholly on the screen.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace usbpanel {

inline constexpr int kDemoWindowGap = 8;

struct DemoPlacement {
  QPoint form;     // top-left of the operator window's frame
  QPoint monitor;  // top-left of the monitor's frame
  bool actualSize = true;
};

// `form` is the operator window's frame where it stands (centred), its controls `controlsLeft` pixels
// in from the frame's left edge; `actual` and `half` the monitor's frame at the two zooms. The
// operator window stays where it is when the monitor fits beside it; otherwise the pair is centred
// together; a monitor too big for the room left goes to half size. One that fits nowhere beside goes
// below the operator window, else over its picture, wholly on the screen: never over the controls.
DemoPlacement placeDemoWindows(const QRect& available, const QRect& form, int controlsLeft, const QSize& actual,
                               const QSize& half);

// The top-left that brings a frame of `size` at `at` wholly inside `available` (its top-left
// corner first where it is bigger than the room).
QPoint keptOnScreen(const QRect& available, const QPoint& at, const QSize& size);

}  // namespace usbpanel
