// SPDX-License-Identifier: MIT
#pragma once
// A thread object: built idle, then started with a priority; the owner waits for its end.

#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace usbpanel::link {

enum class ThreadPriority { normal, highest };

class ThreadBase {
 public:
  ThreadBase() = default;
  // A derived class that was started waits for the thread (waitFor) in its own destructor, before its
  // members go. One never started has no thread, so there is nothing to wait for.
  virtual ~ThreadBase() = default;
  ThreadBase(const ThreadBase&) = delete;
  ThreadBase& operator=(const ThreadBase&) = delete;

  // Runs Execute on a new thread, once; a second call does nothing. Raising the priority is best
  // effort: the OS may refuse an unprivileged user, and that is not an error.
  void start(ThreadPriority priority = ThreadPriority::normal);
  void waitFor();
  bool finished() const;
  // Whether the OS took the priority (known once the thread has run).
  bool priorityApplied() const;
  // What escaped Execute, if anything did; empty otherwise. Known once finished.
  std::string failure() const;

 protected:
  // Whatever it throws ends the thread and is kept in failure().
  virtual void Execute() = 0;

 private:
  void run(ThreadPriority priority);

  mutable std::mutex mutex_;
  bool finished_ = false;
  bool priorityApplied_ = false;
  std::string failure_;
  std::jthread thread_;
};

}  // namespace usbpanel::link
