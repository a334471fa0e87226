// SPDX-License-Identifier: MIT
#include "link/virtual/link_speed.h"

namespace usbpanel::link {

namespace {

// For example, 16384 bytes at 1'200'000 a second are 0 whole seconds and a rest of 16384, which
// gives 13'653'334 ns after rounding up from 13'653'333.3. The rate must not be 0.
std::chrono::nanoseconds durationAt(std::uint64_t bytes, std::uint64_t bytesPerSecond) {
  constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
  // Whole seconds and the rest apart, so that neither product can overflow.
  const std::uint64_t seconds = bytes / bytesPerSecond;
  const std::uint64_t rest = bytes % bytesPerSecond;
  // Adding the divisor less one rounds up, so any rest above zero costs at least 1 ns, while a
  // rest of 0 adds nothing.
  const std::uint64_t restNanoseconds = (rest * kNanosecondsPerSecond + bytesPerSecond - 1) / bytesPerSecond;
  return std::chrono::nanoseconds{static_cast<std::int64_t>(seconds * kNanosecondsPerSecond + restNanoseconds)};
}

}  // namespace

std::chrono::nanoseconds transferDuration(std::size_t bytes, VirtualLinkSpeed speed) {
  switch (speed) {
    case VirtualLinkSpeed::full: return durationAt(bytes, kFullSpeedBytesPerSecond);
    case VirtualLinkSpeed::high: return durationAt(bytes, kHighSpeedBytesPerSecond);
    case VirtualLinkSpeed::instant: break;
  }
  return std::chrono::nanoseconds{0};
}

UsbSpeed reportedUsbSpeed(VirtualLinkSpeed speed) {
  switch (speed) {
    case VirtualLinkSpeed::full: return UsbSpeed::full;
    case VirtualLinkSpeed::high: return UsbSpeed::high;
    case VirtualLinkSpeed::instant: break;
  }
  return UsbSpeed::unknown;
}

const char* linkSpeedName(VirtualLinkSpeed speed) {
  switch (speed) {
    case VirtualLinkSpeed::full: return "full";
    case VirtualLinkSpeed::high: return "high";
    case VirtualLinkSpeed::instant: break;
  }
  return "instant";
}

// Compares with linkSpeedName, so the names are spelled in one place. The match is exact,
// including case. A new speed must also join this list, or its name will not be recognised.
std::optional<VirtualLinkSpeed> parseLinkSpeed(std::string_view name) {
  for (const VirtualLinkSpeed speed : {VirtualLinkSpeed::instant, VirtualLinkSpeed::full, VirtualLinkSpeed::high}) {
    if (name == linkSpeedName(speed)) return speed;
  }
  return std::nullopt;
}

}  // namespace usbpanel::link
