// SPDX-License-Identifier: MIT
#include "usb_emulation/usb_testbed.h"

#include <utility>

#include <umockdev.h>

namespace usbpanel::testing {

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {}  // also points $UMOCKDEV_DIR at it

UsbTestbed::~UsbTestbed() {
  // The testbed first: it stops the sockets over which the devices' handlers are called.
  g_object_unref(testbed_);
  devices_.clear();
}

EmulatedUsbDevice& UsbTestbed::addDevice(EmulatedUsbOptions options) {
  devices_.push_back(std::make_unique<EmulatedUsbDevice>(testbed_, std::move(options)));
  return *devices_.back();
}

}  // namespace usbpanel::testing
