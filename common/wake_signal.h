// SPDX-License-Identifier: MIT
#pragma once
// A flag one thread raises to cut another's pause short. It stays raised until cleared, so a raise
// that comes before the pause begins is not lost.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace usbpanel {

class WakeSignal {
 public:
  void raise();
  void clear();
  bool raised() const;
  // In real time: returns as soon as the flag is raised, or once `timeout` has passed; gives the flag.
  bool waitFor(std::chrono::nanoseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace usbpanel
