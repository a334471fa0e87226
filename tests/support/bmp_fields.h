// SPDX-License-Identifier: MIT
#pragma once
// BMP files written byte by byte for the decoder's tests: each field of the headers as the test sets
// it, laid out as a writer would, right or wrong.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/rgb.h"
#include "picture/bitmap.h"
#include "picture/picture_limits.h"

namespace usbpanel::testing {

using Bytes = std::vector<std::uint8_t>;

// The compression field's values.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// One BMP file as fields; bytes() lays it out as a writer would.
struct BmpFile {
  std::uint32_t headerSize = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: top-down
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = kRgb;
  std::uint32_t coloursUsed = 0;
  std::vector<Rgb> palette;
  std::vector<std::uint32_t> masks;  // after a 40-byte header, else inside the header
  Bytes pixels;                      // exactly as stored
  std::optional<std::uint32_t> pixelOffset;

  Bytes bytes() const;
};

// Packs one stored value per pixel into padded rows in file order; `value` is asked in picture
// coordinates (y from the top).
Bytes packRows(int width, int height, int bits, bool topDown, const std::function<std::uint32_t(int, int)>& value);

// `entries` colours, each different.
std::vector<Rgb> testPalette(std::size_t entries);

// A channel of `max` levels at `value`, in 8 bits.
std::uint8_t widen(std::uint32_t value, std::uint32_t max);

Bitmap decode(const BmpFile& file, std::size_t maxPixels = kMaxPicturePixels);

// The decoder's message for `bytes`, or "(decoded)".
std::string refusal(const Bytes& bytes, std::size_t maxPixels = kMaxPicturePixels);

}  // namespace usbpanel::testing
