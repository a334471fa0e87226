// SPDX-License-Identifier: MIT
#include "soak/soak_random.h"

#include <algorithm>
#include <cstring>

#include "common/panel_geometry.h"
#include "link/protocol.h"

namespace usbpanel::soak {

// Draws a cycle's test data from the caller's generator alone, so an equal generator state gives
// equal data. Adding, dropping or reordering a draw therefore changes all that a seed produces
// after it.
Frame randomFrame(std::mt19937_64& rng, bool streamed) {
  Frame frame;
  do {
    const std::uint64_t shape = rng() % 6;
    if (shape < 2) {
      frame.placement = {0, 0, 800, 480, 0};
    } else if (shape == 2) {
      // A whole number of chunks, so that the stream ends in a transfer of 0 bytes.
      const std::uint16_t width = static_cast<std::uint16_t>(64 << (rng() % 4));
      // A pixel takes 2 bytes, so this many rows of `width` fill one chunk exactly; the bound on
      // `chunks` keeps the height within 480.
      const auto rowsPerChunk = static_cast<std::uint16_t>(link::kStreamChunkBytes / 2 / width);
      const auto chunks = static_cast<std::uint16_t>(1 + rng() % (480 / rowsPerChunk));
      frame.placement = {static_cast<std::uint16_t>(rng() % 801), static_cast<std::uint16_t>(rng() % 481), width,
                         static_cast<std::uint16_t>(rowsPerChunk * chunks), 0};
    } else {
      // 801 and 481 let the corner lie just past the right or bottom edge, where nothing of the
      // picture is visible. Braces evaluate left to right, which fixes the order of the draws.
      frame.placement = {static_cast<std::uint16_t>(rng() % 801), static_cast<std::uint16_t>(rng() % 481),
                         static_cast<std::uint16_t>(1 + rng() % 800), static_cast<std::uint16_t>(1 + rng() % 480), 0};
    }
  } while (streamed && std::uint32_t{frame.placement.width} * frame.placement.height * 2 < link::kStreamChunkBytes);
  EncodedFrame& encoded = frame.encoded;
  encoded.byteCount = std::uint32_t{frame.placement.width} * frame.placement.height * 2;
  // The buffer has the same size for every picture; only its first `byteCount` bytes are the
  // stream, and the rest stay zero.
  encoded.bytes.assign(kPanelPixels * 2, 0);
  // Any bytes will do, in any order: whole random numbers are copied in as they lie in memory.
  for (std::uint32_t i = 0; i < encoded.byteCount; i += 8) {
    const std::uint64_t random = rng();
    // The last copy may be shorter: a 1 x 5 picture has 10 bytes, copied as 8 and then 2.
    std::memcpy(&encoded.bytes[i], &random, std::min<std::uint32_t>(8, encoded.byteCount - i));
  }
  encoded.placement = frame.placement;
  return frame;
}

DisplaySettings randomSettings(std::mt19937_64& rng) {
  const std::uint64_t bits = rng();
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16)};
}

link::VirtualLinkSpeed randomSpeed(std::mt19937_64& rng) {
  constexpr link::VirtualLinkSpeed speeds[] = {link::VirtualLinkSpeed::instant, link::VirtualLinkSpeed::high,
                                               link::VirtualLinkSpeed::full};
  return speeds[rng() % std::size(speeds)];
}

std::vector<std::uint8_t> randomBytes(std::mt19937_64& rng, std::size_t most) {
  // The added 1 makes `most` itself a possible length; 0 is possible too.
  std::vector<std::uint8_t> bytes(rng() % (most + 1));
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(rng());
  return bytes;
}

}  // namespace usbpanel::soak
