// SPDX-License-Identifier: MIT
#include "common/wake_signal.h"

namespace usbpanel {

// Sets the flag under the mutex and notifies after releasing it, so a woken thread need not wait
// for the lock.
void WakeSignal::raise() {
  {
    std::scoped_lock lock(mutex_);
    raised_ = true;
  }
  changed_.notify_all();
}

void WakeSignal::clear() {
  std::scoped_lock lock(mutex_);
  raised_ = false;
}

bool WakeSignal::raised() const {
  std::scoped_lock lock(mutex_);
  return raised_;
}

bool WakeSignal::waitFor(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping and after each wake-up, so an earlier raise returns at
  // once and a spurious wake-up does not end the pause.
  return changed_.wait_for(lock, timeout, [this] { return raised_; });
}

}  // namespace usbpanel
