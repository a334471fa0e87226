#include "link/virtual/link_speed.h"

#include <cmath>

namespace usbpanel::link {

namespace {

std::chrono::nanoseconds durationAt(std::size_t bytes, double bytesPerSecond) {
  constexpr double kNanosecondsPerSecond = 1e9;
  return std::chrono::nanoseconds{
      static_cast<std::int64_t>(std::ceil(static_cast<double>(bytes) * kNanosecondsPerSecond / bytesPerSecond))};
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

std::optional<VirtualLinkSpeed> parseLinkSpeed(std::string_view name) {
  for (const VirtualLinkSpeed speed : {VirtualLinkSpeed::instant, VirtualLinkSpeed::full, VirtualLinkSpeed::high}) {
    if (name == linkSpeedName(speed)) return speed;
  }
  return std::nullopt;
}

}  // namespace usbpanel::link
