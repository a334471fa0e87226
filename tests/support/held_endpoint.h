// SPDX-License-Identifier: MIT
#pragma once
// An endpoint that passes every call to a real one, but can hold the next transfer just after it was
// started, until the test lets it go: the worker then sits inside that transfer.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "link/usb_device.h"

namespace usbpanel::testing {

class HeldEndpoint final : public link::UsbEndpoint {
 public:
  explicit HeldEndpoint(link::UsbEndpoint& real) : real_(real) {}

  // From now on each transfer started is held until one release() lets it go.
  void hold() {
    std::scoped_lock lock(mutex_);
    holding_ = true;
  }
  void stopHolding() {
    std::scoped_lock lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // Until `count` transfers have been held in all.
  bool waitUntilHeld(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= count; });
  }
  void release() {
    std::scoped_lock lock(mutex_);
    ++released_;
    changed_.notify_all();
  }

  std::uint8_t address() const override { return real_.address(); }
  link::TransferContext startTransfer(std::span<std::uint8_t> buffer) override {
    const link::TransferContext context = real_.startTransfer(buffer);
    std::unique_lock lock(mutex_);
    if (holding_) {
      const int number = ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_ >= number || !holding_; });
    }
    return context;
  }
  bool waitForTransfer(const link::TransferContext& context, std::chrono::milliseconds timeout) override {
    return real_.waitForTransfer(context, timeout);
  }
  void cancelTransfer(const link::TransferContext& context) override { real_.cancelTransfer(context); }
  bool clearHalt() override { return real_.clearHalt(); }
  bool completeTransfer(const link::TransferContext& context, std::size_t& length) override {
    return real_.completeTransfer(context, length);
  }

 private:
  link::UsbEndpoint& real_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int held_ = 0;
  int released_ = 0;
};

}  // namespace usbpanel::testing
