#include "link/virtual/manual_clock.h"

#include <thread>

namespace usbpanel::link {

Clock::TimePoint ManualClock::now() const { return TimePoint{} + elapsed(); }

void ManualClock::sleepFor(std::chrono::milliseconds duration) {
  advance(duration);
  // A thread that loops on sleeps never really blocks here; let the others run between its passes.
  std::this_thread::yield();
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
  if (duration.count() > 0) elapsedNanoseconds_.fetch_add(duration.count());
}

std::chrono::nanoseconds ManualClock::elapsed() const {
  return std::chrono::nanoseconds{elapsedNanoseconds_.load()};
}

}  // namespace usbpanel::link
