#include "link/thread_base.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace usbpanel::link {

namespace {

// Linux gives each thread its own nice value. -10 is well above ordinary work without reaching the
// real-time classes; it needs CAP_SYS_NICE (or a raised RLIMIT_NICE), otherwise the thread stays normal.
constexpr int kHighestNice = -10;

bool applyPriority(ThreadPriority priority) {
  if (priority == ThreadPriority::normal) return true;
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, tid, kHighestNice) == 0;
}

}  // namespace

ThreadBase::ThreadBase(bool createSuspended) : thread_([this] { run(); }) {
  if (!createSuspended) start();
}

ThreadBase::~ThreadBase() {
  {
    // A thread never started leaves its wait without running the body: the derived part is gone.
    std::scoped_lock lock(mutex_);
    if (!startRequested_) abandoned_ = true;
    startRequested_ = true;
  }
  started_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ThreadBase::setPriority(ThreadPriority priority) {
  std::scoped_lock lock(mutex_);
  priority_ = priority;
}

void ThreadBase::start() {
  {
    std::scoped_lock lock(mutex_);
    startRequested_ = true;
  }
  started_.notify_all();
}

void ThreadBase::waitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool ThreadBase::finished() const {
  std::scoped_lock lock(mutex_);
  return finished_;
}

bool ThreadBase::priorityApplied() const {
  std::scoped_lock lock(mutex_);
  return priorityApplied_;
}

void ThreadBase::run() {
  ThreadPriority priority;
  {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return startRequested_; });
    if (abandoned_) {
      finished_ = true;
      return;
    }
    priority = priority_;
  }
  const bool applied = applyPriority(priority);
  {
    std::scoped_lock lock(mutex_);
    priorityApplied_ = applied;
  }
  Execute();
  std::scoped_lock lock(mutex_);
  finished_ = true;
}

}  // namespace usbpanel::link
