// SPDX-License-Identifier: MIT
#pragma once
// The device object the virtual back end hands out: counts and opens the devices on its virtual bus.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/usb_device.h"
#include "link/virtual/virtual_endpoint.h"

namespace usbpanel::link {

class VirtualBackend;
class VirtualDevice;

// Used from one thread at a time, like any device object; the backend must outlive it.
class VirtualDeviceObject final : public UsbDevice {
 public:
  explicit VirtualDeviceObject(VirtualBackend& backend);
  VirtualDeviceObject(const VirtualDeviceObject&) = delete;
  VirtualDeviceObject& operator=(const VirtualDeviceObject&) = delete;
  ~VirtualDeviceObject() override;

  int deviceCount() override;
  bool open(int index) override;
  OpenFailure lastOpenFailure() const override { return lastFailure_; }
  std::string lastOpenDetail() const override { return lastDetail_; }

  std::uint16_t vendorId() const override;
  std::uint16_t productId() const override;
  UsbDeviceInfo info() const override;
  std::vector<UsbEndpoint*> endpoints() override;

 private:
  void close();

  VirtualBackend& backend_;
  VirtualDevice* device_ = nullptr;  // the one held open
  std::vector<std::unique_ptr<VirtualEndpoint>> endpoints_;
  OpenFailure lastFailure_ = OpenFailure::none;
  std::string lastDetail_;
};

}  // namespace usbpanel::link
