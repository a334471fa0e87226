// SPDX-License-Identifier: MIT
#pragma once
// An endpoint of the open device, carrying asynchronous bulk or interrupt transfers on libusb.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <libusb.h>

#include "link/libusb/libusb_context.h"
#include "link/usb_device.h"

namespace usbpanel::link {

class LibusbEndpoint final : public UsbEndpoint {
 public:
  // Without a transfer type (the control endpoint, an isochronous one) every transfer is refused.
  LibusbEndpoint(LibusbContext& context, libusb_device_handle* handle, std::uint8_t address,
                 std::optional<libusb_transfer_type> type);
  ~LibusbEndpoint() override;
  LibusbEndpoint(const LibusbEndpoint&) = delete;
  LibusbEndpoint& operator=(const LibusbEndpoint&) = delete;

  std::uint8_t address() const override { return address_; }
  TransferContext startTransfer(std::span<std::uint8_t> buffer) override;
  bool waitForTransfer(const TransferContext& context, std::chrono::milliseconds timeout) override;
  void cancelTransfer(const TransferContext& context) override;
  bool completeTransfer(const TransferContext& context, std::size_t& length) override;
  bool clearHalt() override;

  // Cancels every transfer still under way and waits for each; the device does this before it
  // releases the interface.
  void cancelAll();

 private:
  struct Transfer;
  Transfer* find(std::uint64_t id);
  // Cancels the transfer and handles events until its callback has come.
  void stop(Transfer& transfer);
  void forget(Transfer& transfer);

  LibusbContext& context_;
  libusb_device_handle* handle_;
  std::uint8_t address_;
  std::optional<libusb_transfer_type> type_;
  std::uint64_t nextId_ = 1;
  std::vector<std::unique_ptr<Transfer>> transfers_;  // started and not yet completed
};

}  // namespace usbpanel::link
