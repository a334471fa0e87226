#pragma once
// The soak's clock: manual time, so that time-outs and pauses cost no real time, with a sliver of
// real time for the link's status pause only, so that an idle link does not spin.

#include <chrono>
#include <thread>

#include "link/Unit2.h"
#include "link/virtual/manual_clock.h"

namespace usbpanel::soak {

class SoakClock final : public Clock {
 public:
  TimePoint now() const override { return manual_.now(); }
  void sleepFor(std::chrono::milliseconds duration) override {
    manual_.sleepFor(duration);
    if (duration >= link::kStatusPause) std::this_thread::sleep_for(std::chrono::microseconds(20));
  }

 private:
  link::ManualClock manual_;
};

}  // namespace usbpanel::soak
