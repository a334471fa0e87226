// SPDX-License-Identifier: MIT
#include "support/bmp_fields.h"

#include <cmath>

#include "common/error.h"
#include "picture/bmp_decoder.h"

namespace usbpanel::testing {

namespace {

// Builds BMP files byte by byte from separately set fields, packs pixel values into padded rows,
// and runs the decoder on the result. A BmpFile goes to decode for its bitmap, or its bytes go to
// refusal for the message of the error thrown. The fields are not checked against each other, so a
// contradictory header is written just as it was set.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

Bytes BmpFile::bytes() const {
  Bytes out = {'B', 'M'};
  put32(out, 0);  // file size, patched below
  put32(out, 0);
  put32(out, 0);  // pixel offset, patched below
  const std::size_t headerStart = out.size();
  put32(out, headerSize);
  if (headerSize == 12) {
    put16(out, static_cast<std::uint32_t>(width));
    put16(out, static_cast<std::uint32_t>(height));
    put16(out, planes);
    put16(out, bitCount);
  } else {
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, planes);
    put16(out, bitCount);
    if (headerSize > 16) {
      put32(out, compression);
      put32(out, static_cast<std::uint32_t>(pixels.size()));
      put32(out, 2835);
      put32(out, 2835);
      put32(out, coloursUsed);
      put32(out, 0);
    }
    if (headerSize >= 52 && headerSize != 64) {
      // Three masks from 52 bytes on, a fourth from 56; a 64-byte header holds other fields at
      // this place.
      for (std::size_t i = 0; i < 4 && (headerSize >= 56 || i < 3); ++i) put32(out, i < masks.size() ? masks[i] : 0);
    }
    // Pads a longer header with zeros, and cuts one between the known sizes: for 20, the 40 bytes
    // written shrink to 20.
    out.resize(headerStart + headerSize, 0);
  }
  if (headerSize == 40) {
    for (std::uint32_t mask : masks) put32(out, mask);
  }
  for (const Rgb& c : palette) {
    out.insert(out.end(), {c.b, c.g, c.r});
    if (headerSize != 12) out.push_back(0);
  }
  const auto offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), pixels.begin(), pixels.end());
  const std::uint32_t storedOffset = pixelOffset.value_or(offset);
  for (int i = 0; i < 4; ++i) {
    out[2 + i] = static_cast<std::uint8_t>(out.size() >> (8 * i));
    out[10 + i] = static_cast<std::uint8_t>(storedOffset >> (8 * i));
  }
  return out;
}

Bytes packRows(int width, int height, int bits, bool topDown, const std::function<std::uint32_t(int, int)>& value) {
  // Rows are padded to whole 4-byte words: 3 pixels of 24 bits are 72 bits, so 3 words or 12
  // bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  Bytes out(stride * height, 0);
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    const int y = topDown ? fileRow : height - 1 - fileRow;
    std::uint8_t* row = out.data() + fileRow * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, y);
      if (bits < 8) {
        const int bit = x * bits;
        // The leftmost pixel takes the highest bits: at 4 bits, x = 1 is shifted by 0 into the low
        // half. A value wider than `bits` would spill into its left neighbour.
        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bits - bit % 8));
      } else {
        for (int b = 0; b < bits / 8; ++b) row[x * bits / 8 + b] = static_cast<std::uint8_t>(v >> (8 * b));
      }
    }
  }
  return out;
}

std::vector<Rgb> testPalette(std::size_t entries) {
  std::vector<Rgb> palette;
  for (std::size_t i = 0; i < entries; ++i) {
    // Red repeats after 25 entries, green after 190 and blue after 250, so the three together
    // first repeat after 4750.
    palette.push_back(Rgb{static_cast<std::uint8_t>(5 + i * 10 % 250), static_cast<std::uint8_t>(200 - i * 7 % 190),
                          static_cast<std::uint8_t>(1 + i * 3 % 250)});
  }
  return palette;
}

std::uint8_t widen(std::uint32_t value, std::uint32_t max) {
  // Rounded to nearest: 16 of 31 gives 131.6, so 132. `max` must not be 0.
  return static_cast<std::uint8_t>(std::lround(value * 255.0 / max));
}

Bitmap decode(const BmpFile& file, std::size_t maxPixels) {
  const Bytes bytes = file.bytes();
  return decodeBmp(bytes, maxPixels);
}

std::string refusal(const Bytes& bytes, std::size_t maxPixels) {
  try {
    decodeBmp(bytes, maxPixels);
  } catch (const Error& e) {
    return e.what();
  }
  return "(decoded)";
}

}  // namespace usbpanel::testing
