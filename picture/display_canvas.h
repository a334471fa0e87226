// SPDX-License-Identifier: MIT
#pragma once
// The 800 x 480 surface the display control shows pixel for pixel. It comes into being blank the
// first time something is drawn on it; clearing it discards it.

#include <optional>
#include <utility>

#include "common/panel_geometry.h"
#include "picture/bitmap.h"

namespace usbpanel {

// Shown around a small picture; the encoder never sends it.
inline constexpr Rgb kBlankCanvas{255, 255, 255};

class DisplayCanvas {
 public:
  // The surface, made blank at 800 x 480 when there is none.
  Bitmap& surface() {
    if (!surface_) surface_.emplace(kPanelWidth, kPanelHeight, kBlankCanvas);
    return *surface_;
  }
  bool exists() const { return surface_.has_value(); }
  const Bitmap* current() const { return surface_ ? &*surface_ : nullptr; }
  void clear() { surface_.reset(); }
  // A whole 800 x 480 picture becomes the surface.
  void replace(Bitmap&& picture) { surface_ = std::move(picture); }

 private:
  std::optional<Bitmap> surface_;
};

}  // namespace usbpanel
