// SPDX-License-Identifier: MIT
#pragma once
// The USB kit on libusb-1.0: device objects over all attached USB devices, the panel's vendor and
// product identifiers deciding which belong to its class.

#include <memory>

#include "link/usb_device.h"

namespace usbpanel::link {

class LibusbContext;

// Event handling runs only on the thread that transfers (the worker); device objects are created,
// counted, opened and released on one other thread, and only while no worker runs.
class LibusbBackend final : public UsbBackend {
 public:
  LibusbBackend();  // one libusb context per backend; throws Error when libusb cannot start
  ~LibusbBackend() override;
  LibusbBackend(const LibusbBackend&) = delete;
  LibusbBackend& operator=(const LibusbBackend&) = delete;

  std::unique_ptr<UsbDevice> createDevice() override;

 private:
  std::shared_ptr<LibusbContext> context_;  // shared with the device objects, which may outlive this
};

}  // namespace usbpanel::link
