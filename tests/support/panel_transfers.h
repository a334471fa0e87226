// SPDX-License-Identifier: MIT
#pragma once
// Packets composed byte by byte, independently of the host's protocol code, and one transfer made
// the way the link worker makes it: for tests that play the host against the virtual panel.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/usb_device.h"

namespace usbpanel::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes parameterCommand(std::uint8_t brightness, std::uint8_t contrast, std::uint8_t saturation) {
  Bytes packet(64, 0);
  packet[0] = 1;
  packet[1] = brightness;
  packet[2] = contrast;
  packet[3] = saturation;
  return packet;
}

// With the packet count the stream's size calls for, or `packets` when given.
inline Bytes pictureCommand(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                            int packets = -1) {
  Bytes packet(64, 0);
  packet[0] = 2;
  const std::uint32_t bytes = std::uint32_t{width} * height * 2;
  const auto count = static_cast<std::uint16_t>(packets >= 0 ? static_cast<std::uint32_t>(packets) : (bytes + 63) / 64);
  const std::uint16_t fields[] = {x, y, width, height, count};
  for (std::size_t i = 0; i < 5; ++i) {
    packet[8 + 2 * i] = static_cast<std::uint8_t>(fields[i] & 0xff);
    packet[9 + 2 * i] = static_cast<std::uint8_t>(fields[i] >> 8);
  }
  return packet;
}

struct Outcome {
  bool refused = false;
  bool waited = false;
  bool completed = false;
  std::size_t moved = 0;
};

// Start, wait, cancel if late, complete.
inline Outcome transfer(link::UsbEndpoint& endpoint, std::uint8_t* buffer, std::size_t length,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
  Outcome outcome;
  const link::TransferContext context = endpoint.startTransfer({buffer, length});
  outcome.refused = context.refused;
  outcome.waited = endpoint.waitForTransfer(context, timeout);
  if (!outcome.waited) endpoint.cancelTransfer(context);
  outcome.completed = endpoint.completeTransfer(context, outcome.moved);
  return outcome;
}

inline Outcome transfer(link::UsbEndpoint& endpoint, Bytes& bytes,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
  return transfer(endpoint, bytes.data(), bytes.size(), timeout);
}

}  // namespace usbpanel::testing
