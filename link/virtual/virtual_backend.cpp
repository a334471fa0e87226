// SPDX-License-Identifier: MIT
#include "link/virtual/virtual_backend.h"

#include <string>

#include "common/error.h"
#include "link/virtual/virtual_device_object.h"

namespace usbpanel::link {

// Owns the devices of the virtual bus and creates the device objects that open them. Devices are
// added under the lock and stay in the list until the backend goes, unplugged or not, while device
// objects ask attachedDevices() afresh at each count or open. All devices share this backend's
// clock, creation time and transcript.
VirtualBackend::VirtualBackend(Clock& clock) : clock_(clock), origin_(clock.now()) {}

VirtualBackend::~VirtualBackend() = default;

VirtualDevice& VirtualBackend::addDevice(VirtualDeviceConfig config) {
  const std::lock_guard lock(mutex_);
  const int address = static_cast<int>(devices_.size()) + 1;
  // Held by pointer, so references handed out earlier stay valid when the list grows.
  devices_.push_back(std::make_unique<VirtualDevice>(std::move(config), address, clock_, origin_, transcript_));
  return *devices_.back();
}

VirtualDevice& VirtualBackend::addPanel(VirtualLinkSpeed speed) {
  VirtualDeviceConfig config;
  config.speed = speed;
  return addDevice(std::move(config));
}

VirtualDevice& VirtualBackend::device(std::size_t position) {
  const std::lock_guard lock(mutex_);
  if (position >= devices_.size()) {
    throw Error("There is no virtual device " + std::to_string(position) + ": only " +
                std::to_string(devices_.size()) + " were added.");
  }
  return *devices_[position];
}

std::size_t VirtualBackend::devicesAdded() const {
  const std::lock_guard lock(mutex_);
  return devices_.size();
}

std::unique_ptr<UsbDevice> VirtualBackend::createDevice() {
  created_.fetch_add(1);
  return std::make_unique<VirtualDeviceObject>(*this);
}

std::vector<VirtualDevice*> VirtualBackend::attachedDevices() const {
  const std::lock_guard lock(mutex_);
  std::vector<VirtualDevice*> attached;
  for (const auto& device : devices_) {
    // Asking also applies a planned unplug that has come due, under the device's own lock.
    if (device->attached()) attached.push_back(device.get());
  }
  return attached;
}

int VirtualBackend::deviceCount() const { return static_cast<int>(attachedDevices().size()); }

}  // namespace usbpanel::link
