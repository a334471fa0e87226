// SPDX-License-Identifier: MIT
#include "picture/sample_picture.h"

#include <cmath>
#include <cstdint>

#include "common/panel_geometry.h"

namespace usbpanel {

namespace {

Rgb hue(double h) {
  const double x = 1.0 - std::fabs(std::fmod(h / 60.0, 2.0) - 1.0);
  const auto c = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255.0)); };
  switch (static_cast<int>(h / 60.0) % 6) {
    case 0: return {255, c(x), 0};
    case 1: return {c(x), 255, 0};
    case 2: return {0, 255, c(x)};
    case 3: return {0, c(x), 255};
    case 4: return {c(x), 0, 255};
    default: return {255, 0, c(x)};
  }
}

}  // namespace

Bitmap samplePicture() {
  Bitmap picture(kPanelWidth, kPanelHeight, Rgb{16, 24, 48});
  // A band of every hue, fading to white towards its bottom.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < kPanelWidth; ++x) {
      const Rgb h = hue(360.0 * x / kPanelWidth);
      const double fade = y / 200.0;
      const auto mix = [fade](std::uint8_t v) { return static_cast<std::uint8_t>(v + (255 - v) * fade); };
      picture.setPixel(x, y, {mix(h.r), mix(h.g), mix(h.b)});
    }
  }
  // Sixteen grey steps.
  for (int step = 0; step < 16; ++step) {
    const auto level = static_cast<std::uint8_t>(step * 17);
    picture.fill({step * 50, 220, step * 50 + 50, 300}, {level, level, level});
  }
  // Red, green and blue bars, then a disc.
  picture.fill({40, 330, 240, 440}, {255, 0, 0});
  picture.fill({300, 330, 500, 440}, {0, 255, 0});
  picture.fill({560, 330, 760, 440}, {0, 0, 255});
  for (int y = 335; y < 435; ++y) {
    for (int x = 350; x < 450; ++x) {
      if ((x - 400) * (x - 400) + (y - 385) * (y - 385) < 45 * 45) picture.setPixel(x, y, {255, 255, 255});
    }
  }
  // A one-pixel white frame shows whether the edges reach the panel's border.
  picture.fill({0, 0, kPanelWidth, 1}, {255, 255, 255});
  picture.fill({0, kPanelHeight - 1, kPanelWidth, kPanelHeight}, {255, 255, 255});
  picture.fill({0, 0, 1, kPanelHeight}, {255, 255, 255});
  picture.fill({kPanelWidth - 1, 0, kPanelWidth, kPanelHeight}, {255, 255, 255});
  return picture;
}

}  // namespace usbpanel
