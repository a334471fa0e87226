#pragma once
// Time as the link sees it; tests substitute a clock that does not really wait.

#include <chrono>

namespace usbpanel {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override;
  void sleepFor(std::chrono::milliseconds duration) override;
};

// The clock for the whole run of a program.
Clock& systemClock();

}  // namespace usbpanel
