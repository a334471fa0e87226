// SPDX-License-Identifier: MIT
#include "link/virtual/virtual_device_object.h"

#include <cstdio>

#include "link/virtual/virtual_backend.h"

namespace usbpanel::link {

namespace {

// Opens virtual devices by position and gives out an endpoint for each address in the device's
// configuration. open() lets go of what was held, lists the attached devices afresh and asks the
// chosen one for its session, which it passes to the endpoints. That session makes them stale once
// the device is unplugged, even if it comes back. After a failed open nothing is held but the
// reason and its text.
constexpr int kVirtualBus = 1;

std::string describe(const VirtualDevice& device) {
  char text[64];
  std::snprintf(text, sizeof text, "virtual device %04x:%04x (bus %d, address %d)", device.config().vendorId,
                device.config().productId, kVirtualBus, device.address());
  return text;
}

std::string failureReason(OpenFailure failure) {
  switch (failure) {
    case OpenFailure::permission: return "it is set up to deny access";
    case OpenFailure::busy: return "it is set up as in use by another program";
    case OpenFailure::gone: return "it has been unplugged";
    case OpenFailure::other:
    case OpenFailure::none: break;
  }
  return "it is set up to refuse opens";
}

}  // namespace

VirtualDeviceObject::VirtualDeviceObject(VirtualBackend& backend) : backend_(backend) {}

VirtualDeviceObject::~VirtualDeviceObject() {
  // Before the count, so that a transfer still under way is finished and recorded by the time the
  // release shows.
  close();
  backend_.noteDeviceObjectReleased();
}

int VirtualDeviceObject::deviceCount() { return backend_.deviceCount(); }

bool VirtualDeviceObject::open(int index) {
  close();
  // Positions skip unplugged devices: with the second of three unplugged, index 1 is the third.
  const std::vector<VirtualDevice*> attached = backend_.attachedDevices();
  if (index < 0 || static_cast<std::size_t>(index) >= attached.size()) {
    lastFailure_ = OpenFailure::gone;
    lastDetail_ = "No virtual device at position " + std::to_string(index) + ": " +
                  std::to_string(attached.size()) + " attached now; it may have been unplugged.";
    return false;
  }
  VirtualDevice& device = *attached[static_cast<std::size_t>(index)];
  // The device may have gone since the list was made; it then answers `gone`.
  const VirtualDevice::OpenResult result = device.open();
  if (result.failure != OpenFailure::none) {
    lastFailure_ = result.failure;
    lastDetail_ = "Cannot open the " + describe(device) + ": " + failureReason(result.failure) + ".";
    return false;
  }
  device_ = &device;
  for (const std::uint8_t address : device.config().endpointAddresses) {
    endpoints_.push_back(std::make_unique<VirtualEndpoint>(device, result.session, address));
  }
  lastFailure_ = OpenFailure::none;
  lastDetail_.clear();
  return true;
}

std::uint16_t VirtualDeviceObject::vendorId() const { return device_ ? device_->config().vendorId : 0; }

std::uint16_t VirtualDeviceObject::productId() const { return device_ ? device_->config().productId : 0; }

UsbDeviceInfo VirtualDeviceObject::info() const {
  if (device_ == nullptr) return {};
  return {kVirtualBus, device_->address(), reportedUsbSpeed(device_->config().speed), device_->port(),
          device_->serial()};
}

// The pointers hold until the next open() or the end of this object.
std::vector<UsbEndpoint*> VirtualDeviceObject::endpoints() {
  std::vector<UsbEndpoint*> list;
  list.reserve(endpoints_.size());
  for (const auto& endpoint : endpoints_) list.push_back(endpoint.get());
  return list;
}

void VirtualDeviceObject::close() {
  // Endpoints refer to the device and may still record a transfer as they go. The last failure is
  // left alone.
  endpoints_.clear();
  device_ = nullptr;
}

}  // namespace usbpanel::link
