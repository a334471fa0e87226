// SPDX-License-Identifier: MIT
#pragma once
// What the virtual panel keeps of each transfer that reached it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace usbpanel::link {

enum class TransferDirection { out, in };

struct TransferRecord {
  TransferDirection direction = TransferDirection::out;
  std::chrono::nanoseconds startedAt{0};  // on the backend's clock, counted from the backend's creation
  // Out: the bytes that moved, or those the host handed over when the transfer failed. In: the bytes
  // delivered.
  std::size_t length = 0;
  bool ok = true;  // false for a transfer that was refused, failed, timed out or was cancelled
  // A transfer that went through but broke one of the panel's rules (see virtual_panel.h).
  bool protocolError = false;
  std::vector<std::uint8_t> head;  // the first bytes, at most kTransferHeadBytes
};

inline constexpr std::size_t kTransferHeadBytes = 64;

}  // namespace usbpanel::link
