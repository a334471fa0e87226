// SPDX-License-Identifier: MIT
#pragma once
// One endpoint of an opened virtual device: carries one transfer at a time to or from its panel, and
// completes it when the link speed says it is done on the device's clock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "common/clock.h"
#include "link/usb_device.h"
#include "link/virtual/virtual_device.h"

namespace usbpanel::link {

// The control endpoint (address 0) refuses every transfer: the virtual panel has no control requests.
// A transfer started while the previous one is still under way is refused as well.
class VirtualEndpoint final : public UsbEndpoint {
 public:
  VirtualEndpoint(VirtualDevice& device, std::uint64_t session, std::uint8_t address);
  VirtualEndpoint(const VirtualEndpoint&) = delete;
  VirtualEndpoint& operator=(const VirtualEndpoint&) = delete;
  ~VirtualEndpoint() override;  // a transfer still under way is dropped without touching its buffer

  std::uint8_t address() const override { return address_; }
  TransferContext startTransfer(std::span<std::uint8_t> buffer) override;
  // Sleeps on the device's clock, at most kWaitSlice at a time, so that an unplug from another
  // thread ends the wait soon on a real clock; on a clock that does not really wait it costs no real time.
  bool waitForTransfer(const TransferContext& context, std::chrono::milliseconds timeout) override;
  void cancelTransfer(const TransferContext& context) override;
  bool completeTransfer(const TransferContext& context, std::size_t& length) override;
  bool clearHalt() override;

  static constexpr std::chrono::milliseconds kWaitSlice{5};

 private:
  enum class State { underway, succeeded, failed };
  enum class Outcome { success, failure, babble, abandoned };

  struct Transfer {
    std::uint64_t id = 0;
    TransferPlan plan;
    std::span<std::uint8_t> buffer;
    Clock::TimePoint startedAt;
    std::optional<Clock::TimePoint> dueAt;  // none: it never completes
    State state = State::underway;
    std::size_t moved = 0;
  };

  bool in() const { return (address_ & 0x80) != 0; }
  // Finishes the transfer if its time has come or the device has gone, and says where it stands.
  State update(Transfer& transfer);
  // The only place where the host's buffer is read or written.
  void finish(Transfer& transfer, Outcome outcome);
  // The in transfer's bytes, into its buffer; how many.
  std::size_t answer(Transfer& transfer, bool& protocolError);
  void recordRefused(std::span<const std::uint8_t> buffer, Clock::TimePoint startedAt);
  // Into the panel's list and the transcript, once per transfer.
  void log(Clock::TimePoint startedAt, std::span<const std::uint8_t> bytes, bool ok, bool protocolError = false);

  VirtualDevice& device_;
  const std::uint64_t session_;
  const std::uint8_t address_;
  std::mutex mutex_;
  std::optional<Transfer> current_;
  std::uint64_t nextId_ = 1;
};

}  // namespace usbpanel::link
