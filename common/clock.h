// SPDX-License-Identifier: MIT
#pragma once
// Time as the link sees it; tests substitute a clock that does not really wait.

#include <chrono>

#include "common/wake_signal.h"

namespace usbpanel {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
  // Sleeps like sleepFor unless `wake` is raised first (or already); gives whether it was. A clock
  // that cannot be woken sleeps the whole time.
  virtual bool pauseFor(std::chrono::milliseconds duration, WakeSignal& wake);
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override;
  void sleepFor(std::chrono::milliseconds duration) override;
  bool pauseFor(std::chrono::milliseconds duration, WakeSignal& wake) override;
};

// The clock for the whole run of a program.
Clock& systemClock();

}  // namespace usbpanel
