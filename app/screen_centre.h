// SPDX-License-Identifier: MIT
#pragma once
// Where a window goes to stand in the middle of the screen.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace usbpanel {

// The top-left corner of a frame of `frame` centred in `available`, halves rounded down.
// (QRect::center() counts from the last pixel, one off for even sizes.)
QPoint centredPosition(const QRect& available, const QSize& frame);

}  // namespace usbpanel
