// SPDX-License-Identifier: MIT
#pragma once
// The device object on libusb: the attached devices with the panel's two identifiers, one of them
// held open with the first interface of its active configuration claimed, and the endpoints of that
// interface's current alternate setting.

#include <memory>
#include <vector>

#include <libusb.h>

#include "link/libusb/libusb_context.h"
#include "link/libusb/libusb_endpoint.h"
#include "link/libusb/libusb_library.h"
#include "link/libusb/libusb_open_failure.h"
#include "link/usb_device.h"

namespace usbpanel::link {

class LibusbDevice final : public UsbDevice {
 public:
  explicit LibusbDevice(std::shared_ptr<LibusbContext> context);
  ~LibusbDevice() override;
  LibusbDevice(const LibusbDevice&) = delete;
  LibusbDevice& operator=(const LibusbDevice&) = delete;

  int deviceCount() override;
  bool open(int index) override;
  OpenFailure lastOpenFailure() const override;
  std::string lastOpenDetail() const override;

  std::uint16_t vendorId() const override { return vendorId_; }
  std::uint16_t productId() const override { return productId_; }
  // After a failed open: of the device that could not be opened.
  UsbDeviceInfo info() const override { return info_; }
  std::vector<UsbEndpoint*> endpoints() override;

 private:
  struct DeviceUnref {
    void operator()(libusb_device* device) const { libusb().unref_device(device); }
  };
  using DevicePtr = std::unique_ptr<libusb_device, DeviceUnref>;

  bool fail(OpenStep step, int code);
  void listEndpoints(const libusb_interface* interface);
  void close();

  std::shared_ptr<LibusbContext> context_;  // outlives every handle and transfer of this object
  std::vector<DevicePtr> candidates_;       // the panels of the latest count, in enumeration order
  bool counted_ = false;
  DevicePtr device_;
  libusb_device_handle* handle_ = nullptr;
  int interface_ = -1;  // the claimed interface's number; -1 when the configuration has none
  std::vector<std::unique_ptr<LibusbEndpoint>> endpoints_;
  std::uint16_t vendorId_ = 0;
  std::uint16_t productId_ = 0;
  UsbDeviceInfo info_;
  OpenError lastError_;
  bool failed_ = false;
};

}  // namespace usbpanel::link
