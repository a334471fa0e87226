#pragma once
// A clock for tests: time moves only when told, and sleeping moves it at once instead of waiting.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/clock.h"

namespace usbpanel::link {

// Safe to use from several threads: a worker may sleep on it while a test reads or advances it.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override;
  // Advances the time by `duration` and returns without waiting.
  void sleepFor(std::chrono::milliseconds duration) override;

  void advance(std::chrono::nanoseconds duration);
  std::chrono::nanoseconds elapsed() const;

 private:
  std::atomic<std::int64_t> elapsedNanoseconds_{0};
};

}  // namespace usbpanel::link
