#pragma once
// A manual clock whose sleeps also take a sliver of real time, so that an idle link's status reads
// (200 ms pauses that cost nothing on a manual clock) cannot flood the virtual panel's bounded
// transfer history while a test looks the other way.

#include <chrono>
#include <thread>

#include "link/virtual/manual_clock.h"

namespace usbpanel::testing {

class PacedClock final : public Clock {
 public:
  TimePoint now() const override { return manual_.now(); }
  void sleepFor(std::chrono::milliseconds duration) override {
    manual_.sleepFor(duration);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  bool pauseFor(std::chrono::milliseconds duration, WakeSignal& wake) override {
    if (manual_.pauseFor(duration, wake)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return false;
  }
  std::chrono::nanoseconds elapsed() const { return manual_.elapsed(); }

 private:
  link::ManualClock manual_;
};

}  // namespace usbpanel::testing
