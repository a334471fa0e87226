// SPDX-License-Identifier: MIT
#include "picture/orientation.h"

#include <array>

namespace usbpanel {

namespace {

// Works out how a picture is turned or mirrored, with each orientation held as a transpose
// followed by two mirrors. Quarter turns and EXIF values are mapped to those flags, and
// orientedPoint applies them to one pixel. Two orientations are combined by following points
// through both and looking for the single one in this table, all eight flag combinations, that
// moves them alike.
constexpr std::array<Orientation, 8> kAll = {{{false, false, false},
                                              {false, true, false},
                                              {false, false, true},
                                              {false, true, true},
                                              {true, false, false},
                                              {true, true, false},
                                              {true, false, true},
                                              {true, true, true}}};

}  // namespace

Orientation clockwise(int quarterTurns) {
  // C++ keeps the sign in %, so -1 gives -1, then 3: one turn back is three clockwise.
  switch (((quarterTurns % 4) + 4) % 4) {
    case 1:
      return {true, true, false};
    case 2:
      return {false, true, true};
    case 3:
      return {true, false, true};
    default:
      return kUpright;
  }
}

Orientation fromExifOrientation(int value) {
  switch (value) {
    case 2:
      return {false, true, false};
    case 3:
      return clockwise(2);
    case 4:
      return {false, false, true};
    case 5:
      return {true, false, false};
    case 6:
      return clockwise(1);
    case 7:
      return {true, true, true};
    case 8:
      return clockwise(3);
    default:
      return kUpright;
  }
}

Point orientedPoint(Orientation orientation, int width, int height, Point stored) {
  Point p = orientation.transpose ? Point{stored.y, stored.x} : stored;
  // The mirrors act after the transpose, so they need the sides already swapped.
  const int orientedWidth = orientation.transpose ? height : width;
  const int orientedHeight = orientation.transpose ? width : height;
  if (orientation.mirrorColumns) p.x = orientedWidth - 1 - p.x;
  if (orientation.mirrorRows) p.y = orientedHeight - 1 - p.y;
  return p;
}

// Two quarter turns, for example: (0,0) goes to (2,0) and then (1,2), while (1,0) goes to (2,1)
// and then (0,2). Only the entry with both mirrors and no transpose does the same, which is
// clockwise(2).
Orientation then(Orientation first, Orientation second) {
  // Two corners of a 2 x 3 picture tell the eight apart.
  constexpr int kWidth = 2;
  constexpr int kHeight = 3;
  const auto composed = [&](Point p) {
    const Point mid = orientedPoint(first, kWidth, kHeight, p);
    // The second step sees the picture as the first left it, 3 x 2 after a transpose.
    const int midWidth = first.transpose ? kHeight : kWidth;
    const int midHeight = first.transpose ? kWidth : kHeight;
    return orientedPoint(second, midWidth, midHeight, mid);
  };
  const Point a = composed({0, 0});
  const Point b = composed({1, 0});
  for (const Orientation& candidate : kAll) {
    const Point ca = orientedPoint(candidate, kWidth, kHeight, {0, 0});
    const Point cb = orientedPoint(candidate, kWidth, kHeight, {1, 0});
    if (ca.x == a.x && ca.y == a.y && cb.x == b.x && cb.y == b.y) return candidate;
  }
  return kUpright;  // not reached: the eight form a group
}

}  // namespace usbpanel
