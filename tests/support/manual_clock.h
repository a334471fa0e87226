// SPDX-License-Identifier: MIT
#pragma once
// A clock for tests: time moves only when told, and sleeping moves it at once instead of waiting.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/clock.h"

namespace usbpanel::testing {

// Safe to use from several threads: a worker may sleep on it while a test reads or advances it.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override;
  // Advances the time by `duration` and returns without waiting.
  void sleepFor(std::chrono::milliseconds duration) override;
  // As sleepFor, unless the wake is already raised. Once pauses are held, a pause instead waits (in
  // real time) until the time has been advanced past its end or the wake is raised.
  bool pauseFor(std::chrono::milliseconds duration, WakeSignal& wake) override;

  void advance(std::chrono::nanoseconds duration);
  std::chrono::nanoseconds elapsed() const;

  // From now on pauses wait for the test to move the time (or for their wake).
  void holdPauses() { holdPauses_ = true; }
  // How many pauses have begun, and whether one is waiting now and will not end before the time moves.
  std::uint64_t pausesBegun() const { return pausesBegun_.load(); }
  bool pauseWaitingAhead() const;

 private:
  std::atomic<std::int64_t> elapsedNanoseconds_{0};
  std::atomic<bool> holdPauses_{false};
  std::atomic<std::uint64_t> pausesBegun_{0};
  std::atomic<std::int64_t> pauseEndNanoseconds_{-1};  // of the pause waiting now; -1 for none
};

}  // namespace usbpanel::testing
