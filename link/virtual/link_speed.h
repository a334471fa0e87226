// SPDX-License-Identifier: MIT
#pragma once
// How fast the virtual cable moves bytes: a transfer of n bytes completes n / rate after it starts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "link/usb_device.h"

namespace usbpanel::link {

enum class VirtualLinkSpeed {
  instant,  // every transfer completes the moment it starts
  full,     // about what bulk transfers reach at USB full speed
  high,     // about what bulk transfers reach at USB high speed
};

inline constexpr std::uint64_t kFullSpeedBytesPerSecond = 1'200'000;
inline constexpr std::uint64_t kHighSpeedBytesPerSecond = 40'000'000;

// Rounded up to the next nanosecond.
std::chrono::nanoseconds transferDuration(std::size_t bytes, VirtualLinkSpeed speed);
// What the device reports as its bus speed; an instant link has no real counterpart.
UsbSpeed reportedUsbSpeed(VirtualLinkSpeed speed);
// "instant", "full" or "high", for command lines and window menus.
const char* linkSpeedName(VirtualLinkSpeed speed);
std::optional<VirtualLinkSpeed> parseLinkSpeed(std::string_view name);

}  // namespace usbpanel::link
