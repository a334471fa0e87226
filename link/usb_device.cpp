// SPDX-License-Identifier: MIT
#include "link/usb_device.h"

namespace usbpanel::link {

const char* speedName(UsbSpeed speed) {
  switch (speed) {
    case UsbSpeed::low: return "low speed (1.5 Mbit/s)";
    case UsbSpeed::full: return "full speed (12 Mbit/s)";
    case UsbSpeed::high: return "high speed (480 Mbit/s)";
    case UsbSpeed::super: return "super speed (5 Gbit/s)";
    // Leaves the switch for the shared fallback below. With no default label, a compiler can warn
    // when a new speed is not handled.
    case UsbSpeed::unknown: break;
  }
  return "unknown speed";
}

const char* speedKey(UsbSpeed speed) {
  switch (speed) {
    case UsbSpeed::low: return "low";
    case UsbSpeed::full: return "full";
    case UsbSpeed::high: return "high";
    case UsbSpeed::super: return "super";
    case UsbSpeed::unknown: break;
  }
  return "unknown";
}

// Both none and other give "other", so the key does not show whether an open failed at all; ask
// for it only after a failure.
const char* openFailureKey(OpenFailure failure) {
  switch (failure) {
    case OpenFailure::permission: return "permission";
    case OpenFailure::busy: return "busy";
    case OpenFailure::gone: return "gone";
    case OpenFailure::none:
    case OpenFailure::other: break;
  }
  return "other";
}

}  // namespace usbpanel::link
