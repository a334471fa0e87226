// SPDX-License-Identifier: MIT
#include "app/display_effect.h"

#include <algorithm>
#include <cmath>

namespace usbpanel {

namespace {

// At 255 brightness lifts every channel by half the range; contrast and saturation double.
constexpr double kBrightnessLift = 127.5 / 255.0;
constexpr double kGainPerStep = 1.0 / 255.0;
constexpr double kMidLevel = 128.0;

std::uint8_t toByte(double value) {
  // Rounds first, then clamps as long, so the narrowing cast gets 0 to 255 and cannot wrap: 327.5
  // becomes 328, then 255.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

void applyDisplayEffect(std::span<std::uint8_t> rgb, DisplaySettings settings) {
  if (settings == DisplaySettings{}) return;
  const double lift = settings.brightness * kBrightnessLift;
  const double contrast = 1.0 + settings.contrast * kGainPerStep;
  const double saturation = 1.0 + settings.saturation * kGainPerStep;
  // The bound i + 2 leaves one or two bytes after the last whole triple untouched.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    double channel[3] = {static_cast<double>(rgb[i]), static_cast<double>(rgb[i + 1]),
                         static_cast<double>(rgb[i + 2])};
    // Taken once from the channels as sent, so all three move about the same grey.
    const double grey = 0.299 * channel[0] + 0.587 * channel[1] + 0.114 * channel[2];
    for (double& c : channel) {
      c = grey + (c - grey) * saturation;
      c = kMidLevel + (c - kMidLevel) * contrast;
      // Added after the contrast step, which would otherwise multiply the lift too. Clamping waits
      // for toByte, so values may leave the byte range between steps.
      c += lift;
    }
    rgb[i] = toByte(channel[0]);
    rgb[i + 1] = toByte(channel[1]);
    rgb[i + 2] = toByte(channel[2]);
  }
}

}  // namespace usbpanel
