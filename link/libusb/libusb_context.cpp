// SPDX-License-Identifier: MIT
#include "link/libusb/libusb_context.h"

#include <sys/time.h>

#include <string>

#include "common/error.h"
#include "link/libusb/libusb_library.h"

namespace usbpanel::link {

LibusbContext::LibusbContext() {
  const int rc = libusb().init(&context_);
  if (rc != LIBUSB_SUCCESS) {
    context_ = nullptr;
    throw Error(std::string("USB access could not be started (libusb: ") + libusb().strerror(rc) +
                "). Check that /dev/bus/usb exists and that /sys is mounted.");
  }
}

LibusbContext::~LibusbContext() { libusb().exit(context_); }

bool LibusbContext::handleEventsUntil(int& completed, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  while (!completed) {
    const auto now = steady_clock::now();
    if (now >= deadline) return false;
    const auto left = duration_cast<microseconds>(deadline - now).count();
    timeval timeout{static_cast<time_t>(left / 1'000'000), static_cast<suseconds_t>(left % 1'000'000)};
    const int rc = libusb().handle_events_timeout_completed(context_, &timeout, &completed);
    // Anything but an interrupted poll means the event handling itself is broken; looping on it
    // would only spin until the deadline.
    if (rc != LIBUSB_SUCCESS && rc != LIBUSB_ERROR_INTERRUPTED) return completed != 0;
  }
  return true;
}

}  // namespace usbpanel::link
