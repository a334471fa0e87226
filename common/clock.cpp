#include "common/clock.h"

#include <thread>

namespace usbpanel {

Clock::TimePoint SteadyClock::now() const { return std::chrono::steady_clock::now(); }

void SteadyClock::sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Clock& systemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace usbpanel
