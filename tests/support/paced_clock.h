// SPDX-License-Identifier: MIT
#pragma once
// A manual clock whose sleeps also take a sliver of real time, so that an idle link's status reads
// (200 ms pauses that cost nothing on a manual clock) cannot flood the virtual panel's bounded
// transfer history while a test looks the other way, nor spin a core.

#include <chrono>
#include <thread>

#include "support/manual_clock.h"

namespace usbpanel::testing {

class PacedClock final : public Clock {
 public:
  // Sleeps of at least `from` take `pace` of real time besides; shorter ones none.
  explicit PacedClock(std::chrono::microseconds pace = std::chrono::microseconds(200),
                      std::chrono::milliseconds from = std::chrono::milliseconds(0))
      : pace_(pace), from_(from) {}

  TimePoint now() const override { return manual_.now(); }
  void sleepFor(std::chrono::milliseconds duration) override {
    manual_.sleepFor(duration);
    if (duration >= from_) std::this_thread::sleep_for(pace_);
  }
  bool pauseFor(std::chrono::milliseconds duration, WakeSignal& wake) override {
    if (manual_.pauseFor(duration, wake)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return false;
  }
  std::chrono::nanoseconds elapsed() const { return manual_.elapsed(); }

 private:
  const std::chrono::microseconds pace_;
  const std::chrono::milliseconds from_;
  testing::ManualClock manual_;
};

}  // namespace usbpanel::testing
