// SPDX-License-Identifier: MIT
#pragma once
// How a stored picture is turned or mirrored to be shown: one of the eight ways a rectangle can lie.

#include <cstdint>

namespace usbpanel {

// Applied in this order: transpose (stored row y becomes column y), then mirror left to right,
// then top to bottom.
struct Orientation {
  bool transpose = false;
  bool mirrorColumns = false;
  bool mirrorRows = false;

  friend bool operator==(const Orientation&, const Orientation&) = default;
};

inline constexpr Orientation kUpright{};

// A turn clockwise by quarterTurns x 90 degrees (taken modulo 4).
Orientation clockwise(int quarterTurns);

// What an EXIF Orientation value (1-8) asks for to show the picture upright; any other value
// is not trusted and leaves the picture as stored.
Orientation fromExifOrientation(int value);

// `first`, then `second`.
Orientation then(Orientation first, Orientation second);

// Where stored pixel (x, y) of a width x height picture lands once oriented.
struct Point {
  int x;
  int y;
};
Point orientedPoint(Orientation orientation, int width, int height, Point stored);

}  // namespace usbpanel
