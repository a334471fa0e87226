// SPDX-License-Identifier: MIT
#pragma once
// The run-length compressed pixels of a BMP (RLE8 and RLE4), for the BMP decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/rgb.h"
#include "picture/bitmap.h"

namespace usbpanel {

inline constexpr std::size_t kMaxBmpPaletteEntries = 256;

using BmpPalette = std::array<Rgb, kMaxBmpPaletteEntries>;

// Draws the commands of `in` (the pixel data) into `out`, which holds palette entry 0 until then.
// Throws usbpanel::Error when the data ends before the picture does.
void decodeBmpRle(std::span<const std::uint8_t> in, bool fourBit, const BmpPalette& palette, Bitmap& out);

}  // namespace usbpanel
