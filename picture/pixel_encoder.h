// SPDX-License-Identifier: MIT
#pragma once
// Canvas colours into the panel's 5-6-5 words, stored low byte first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/rgb.h"

namespace usbpanel {

// Blue in bits 15-11, green in 10-5, red in 4-0; the low bits are dropped, no rounding.
constexpr std::uint16_t encodePixel(Rgb colour) {
  return static_cast<std::uint16_t>(((colour.b >> 3) << 11) | ((colour.g >> 2) << 5) | (colour.r >> 3));
}

using PixelRunEncoder = void (*)(const Rgb* pixels, std::size_t count, std::uint8_t* out);

// Writes the `count` words of `pixels` to out[0, 2 * count), with the widest vector code this CPU runs.
void encodePixels(const Rgb* pixels, std::size_t count, std::uint8_t* out);

// One pixel at a time: the fallback, and the reference every vector variant must equal.
void encodePixelsPlain(const Rgb* pixels, std::size_t count, std::uint8_t* out);

struct PixelEncoderVariant {
  std::string name;
  PixelRunEncoder encode;
};

// The Highway target (one HWY_* bit) whose code encodePixels runs: the first built one, best first,
// that this CPU runs.
std::int64_t chosenPixelEncoderTarget();

// Every vector variant built into the program that this CPU runs, the run-time choice of each
// instruction set among them.
std::vector<PixelEncoderVariant> pixelEncoderVariants();

}  // namespace usbpanel
