// SPDX-License-Identifier: MIT
#pragma once
// The picture state an open leaves behind, made directly for the encoder's and hand-over's tests.

#include <cstdint>

#include "picture/picture_session.h"

namespace usbpanel::testing {

// A small picture drawn on the canvas at x, y.
inline PictureState placedPicture(const Bitmap& picture, std::uint16_t x, std::uint16_t y) {
  PictureState state;
  state.PictureBitmap = picture;
  state.placement = {x, y, static_cast<std::uint16_t>(picture.width()), static_cast<std::uint16_t>(picture.height()), 0};
  state.canvas.surface().draw(picture, x, y);
  return state;
}

// A large picture stretched over the whole canvas, marked as turned from portrait or not.
inline PictureState stretchedPicture(const Bitmap& picture, std::uint8_t rotated) {
  PictureState state;
  state.stretched = true;
  state.placement = {0, 0, 800, 480, rotated};
  state.PictureBitmap = picture;
  state.canvas.surface().stretchDraw(state.PictureBitmap, {0, 0, 800, 480});
  return state;
}

}  // namespace usbpanel::testing
