// SPDX-License-Identifier: MIT
#include "app/demo_placement.h"

#include <algorithm>
#include <optional>

namespace usbpanel {

namespace {

// The monitor to the right of the form where it stands, top edges level.
std::optional<DemoPlacement> besideAsItStands(const QRect& available, const QRect& form, const QSize& monitor) {
  const QPoint right(form.right() + 1 + kDemoWindowGap, form.top());
  if (!available.contains(QRect(right, monitor))) return std::nullopt;
  return DemoPlacement{form.topLeft(), right};
}

// Both moved so that the pair stands in the middle of the screen.
std::optional<DemoPlacement> centredPair(const QRect& available, const QRect& form, const QSize& monitor) {
  const int width = form.width() + kDemoWindowGap + monitor.width();
  const int height = std::max(form.height(), monitor.height());
  if (width > available.width() || height > available.height()) return std::nullopt;
  const QPoint origin(available.x() + (available.width() - width) / 2,
                      available.y() + (available.height() - height) / 2);
  return DemoPlacement{origin, QPoint(origin.x() + form.width() + kDemoWindowGap, origin.y())};
}

}  // namespace

QPoint keptOnScreen(const QRect& available, const QPoint& at, const QSize& size) {
  const int x = std::max(available.left(), std::min(at.x(), available.right() + 1 - size.width()));
  const int y = std::max(available.top(), std::min(at.y(), available.bottom() + 1 - size.height()));
  return {x, y};
}

DemoPlacement placeDemoWindows(const QRect& available, const QRect& form, int controlsLeft, const QSize& actual,
                               const QSize& half) {
  for (const bool actualSize : {true, false}) {
    const QSize monitor = actualSize ? actual : half;
    for (const auto& place : {besideAsItStands, centredPair}) {
      if (std::optional<DemoPlacement> found = place(available, form, monitor)) {
        found->actualSize = actualSize;
        return *found;
      }
    }
  }
  const QPoint below(form.left(), form.bottom() + 1 + kDemoWindowGap);
  if (available.contains(QRect(below, half))) return {form.topLeft(), below, false};
  // Over the picture, in the operator window's lower left corner: the controls and the title bar stay free.
  const QPoint overPicture(form.left(), form.bottom() + 1 - half.height());
  QPoint at = keptOnScreen(available, overPicture, half);
  at.setX(std::min(at.x(), form.left() + controlsLeft - half.width()));
  return {form.topLeft(), keptOnScreen(available, at, half), false};
}

}  // namespace usbpanel
