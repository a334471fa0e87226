#pragma once
// A thread object that is built suspended, given a priority, then started; the owner waits for its end.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace usbpanel::link {

enum class ThreadPriority { normal, highest };

class ThreadBase {
 public:
  explicit ThreadBase(bool createSuspended);
  // A derived class waits for the thread (waitFor) in its own destructor, before its members go.
  virtual ~ThreadBase();
  ThreadBase(const ThreadBase&) = delete;
  ThreadBase& operator=(const ThreadBase&) = delete;

  // Applied when the thread first runs. Raising it is best effort: the OS may refuse an
  // unprivileged user, and that is not an error.
  void setPriority(ThreadPriority priority);
  void start();
  void waitFor();
  bool finished() const;
  // Whether the OS took the priority (known once the thread has run).
  bool priorityApplied() const;

 protected:
  virtual void Execute() = 0;

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable started_;
  bool startRequested_ = false;
  bool abandoned_ = false;
  bool finished_ = false;
  bool priorityApplied_ = false;
  ThreadPriority priority_ = ThreadPriority::normal;
  std::thread thread_;
};

}  // namespace usbpanel::link
