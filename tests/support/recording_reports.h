// SPDX-License-Identifier: MIT
#pragma once
// The worker's reports, recorded for a test, with bounded waits for what a test expects to come.

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "link/link_reports.h"

namespace usbpanel::testing {

class RecordingReports : public link::LinkReports {
 public:
  void showProgress(int percent) override {
    change([&] { progress_.push_back(percent); });
  }
  void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) override {
    change([&] {
      adopted_.push_back(reported);
      stepsSent_.push_back(stepsSent);
    });
  }
  void frameSent(link::FrameId frame) override {
    change([&] { sent_.push_back(frame); });
  }
  void linkEnded() override {
    change([&] { ++ended_; });
  }

  std::vector<int> progress() const {
    std::scoped_lock lock(mutex_);
    return progress_;
  }
  std::vector<DisplaySettings> adopted() const {
    std::scoped_lock lock(mutex_);
    return adopted_;
  }
  std::vector<std::uint64_t> stepsSent() const {
    std::scoped_lock lock(mutex_);
    return stepsSent_;
  }
  std::vector<link::FrameId> sent() const {
    std::scoped_lock lock(mutex_);
    return sent_;
  }
  int ended() const {
    std::scoped_lock lock(mutex_);
    return ended_;
  }

  // Waits, in real time but bounded, until `done` holds; gives whether it did. `done` may look at
  // anything, so it is polled rather than woken.
  static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool waitForEnd() {
    return waitUntil([this] { return ended() > 0; });
  }
  bool waitForAdopted(std::size_t count) {
    return waitUntil([this, count] { return adopted().size() >= count; });
  }

 private:
  template <typename F>
  void change(F f) {
    std::scoped_lock lock(mutex_);
    f();
  }

  mutable std::mutex mutex_;
  std::vector<int> progress_;
  std::vector<DisplaySettings> adopted_;
  std::vector<std::uint64_t> stepsSent_;
  std::vector<link::FrameId> sent_;
  int ended_ = 0;
};

}  // namespace usbpanel::testing
