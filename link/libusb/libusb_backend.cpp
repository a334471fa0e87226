// SPDX-License-Identifier: MIT
#include "link/libusb/libusb_backend.h"

#include "link/libusb/libusb_context.h"
#include "link/libusb/libusb_device.h"

namespace usbpanel::link {

// Starts libusb once per backend and shares that one context with each device object, so it ends
// with its last holder.
LibusbBackend::LibusbBackend() : context_(std::make_shared<LibusbContext>()) {}

LibusbBackend::~LibusbBackend() = default;

std::unique_ptr<UsbDevice> LibusbBackend::createDevice() { return std::make_unique<LibusbDevice>(context_); }

}  // namespace usbpanel::link
