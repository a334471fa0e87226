// SPDX-License-Identifier: MIT
#include "common/clock.h"

#include <thread>

namespace usbpanel {

// Waits by plain sleep or on a WakeSignal: the base pauseFor looks at the signal once, so a raise
// during its sleep goes unreported, while SteadyClock leaves the wait to the signal.
bool Clock::pauseFor(std::chrono::milliseconds duration, WakeSignal& wake) {
  if (wake.raised()) return true;
  sleepFor(duration);
  return false;
}

Clock::TimePoint SteadyClock::now() const { return std::chrono::steady_clock::now(); }

void SteadyClock::sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool SteadyClock::pauseFor(std::chrono::milliseconds duration, WakeSignal& wake) { return wake.waitFor(duration); }

Clock& systemClock() {
  // Built on the first call; that is thread-safe in C++.
  static SteadyClock clock;
  return clock;
}

}  // namespace usbpanel
