// SPDX-License-Identifier: MIT
#pragma once
// A umockdev testbed: a private /sys and /dev that the preloaded process sees in place of its own,
// holding emulated USB devices. Add every device before the libusb context that must find it is
// created, and let the context go before the testbed.

#include <memory>
#include <vector>

#include "usb_emulation/emulated_usb_device.h"

namespace usbpanel::testing {

class UsbTestbed {
 public:
  UsbTestbed();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // Valid while the testbed lives.
  EmulatedUsbDevice& addDevice(EmulatedUsbOptions options);

 private:
  UMockdevTestbed* testbed_;
  std::vector<std::unique_ptr<EmulatedUsbDevice>> devices_;
};

}  // namespace usbpanel::testing
