// SPDX-License-Identifier: MIT
#include "support/manual_clock.h"

#include <thread>

namespace usbpanel::testing {

namespace {
// How often a held pause looks at the time; the wake itself is seen at once.
constexpr std::chrono::microseconds kHeldPausePoll{100};
}  // namespace

Clock::TimePoint ManualClock::now() const { return TimePoint{} + elapsed(); }

void ManualClock::sleepFor(std::chrono::milliseconds duration) {
  advance(duration);
  // A thread that loops on sleeps never really blocks here; let the others run between its passes.
  std::this_thread::yield();
}

bool ManualClock::pauseFor(std::chrono::milliseconds duration, WakeSignal& wake) {
  if (!holdPauses_.load()) return Clock::pauseFor(duration, wake);
  const std::int64_t end = elapsedNanoseconds_.load() + std::chrono::nanoseconds(duration).count();
  pauseEndNanoseconds_.store(end);
  ++pausesBegun_;
  bool woken = false;
  while (!(woken = wake.waitFor(kHeldPausePoll)) && elapsedNanoseconds_.load() < end) {
  }
  pauseEndNanoseconds_.store(-1);
  return woken;
}

bool ManualClock::pauseWaitingAhead() const {
  const std::int64_t end = pauseEndNanoseconds_.load();
  return end >= 0 && end > elapsedNanoseconds_.load();
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
  if (duration.count() > 0) elapsedNanoseconds_.fetch_add(duration.count());
}

std::chrono::nanoseconds ManualClock::elapsed() const {
  return std::chrono::nanoseconds{elapsedNanoseconds_.load()};
}

}  // namespace usbpanel::testing
