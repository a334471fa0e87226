// SPDX-License-Identifier: MIT
#pragma once
// One libusb context and the event handling that completes its asynchronous transfers.

#include <chrono>

#include <libusb.h>

namespace usbpanel::link {

class LibusbContext {
 public:
  LibusbContext();  // throws Error when libusb cannot start
  ~LibusbContext();
  LibusbContext(const LibusbContext&) = delete;
  LibusbContext& operator=(const LibusbContext&) = delete;

  libusb_context* get() const { return context_; }

  // Handles events on the calling thread until a transfer callback has set `completed` or `deadline`
  // has passed; gives whether it was set. Only one thread handles events at a time: the worker while
  // a link runs, the owner of the device objects otherwise.
  bool handleEventsUntil(int& completed, std::chrono::steady_clock::time_point deadline);

 private:
  libusb_context* context_ = nullptr;
};

}  // namespace usbpanel::link
