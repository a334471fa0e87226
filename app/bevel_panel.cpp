// SPDX-License-Identifier: MIT
#include "app/bevel_panel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace usbpanel {

// Draws two sunken bevels with a plain border between them. The constructor asks for margins of 6,
// as the frame's own line adds the seventh pixel.
BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(kBevelWidth);
  setContentsMargins(kContentInset - kBevelWidth, kContentInset - kBevelWidth, kContentInset - kBevelWidth,
                     kContentInset - kBevelWidth);
}

void BevelPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outer = rect();
  // The inner bevel starts 1 + 5 = 6 pixels in and ends where the content begins.
  const QRect inner = outer.adjusted(kBevelWidth + kBorderWidth, kBevelWidth + kBorderWidth,
                                     -(kBevelWidth + kBorderWidth), -(kBevelWidth + kBorderWidth));
  qDrawShadePanel(&painter, outer, palette(), true, kBevelWidth);
  qDrawShadePanel(&painter, inner, palette(), true, kBevelWidth);
}

}  // namespace usbpanel
