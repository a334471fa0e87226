// SPDX-License-Identifier: MIT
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

std::string describe(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace

void ThreadBase::start(ThreadPriority priority) {
  if (thread_.joinable()) return;
  // Started only from here, after every constructor has run: the thread sees the whole object.
  thread_ = std::jthread([this, priority] { run(priority); });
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

std::string ThreadBase::failure() const {
  std::scoped_lock lock(mutex_);
  return failure_;
}

void ThreadBase::run(ThreadPriority priority) {
  const bool applied = applyPriority(priority);
  {
    std::scoped_lock lock(mutex_);
    priorityApplied_ = applied;
  }
  std::string failure;
  try {
    Execute();
  } catch (...) {
    // Left to escape, it would end the whole program (std::terminate).
    failure = describe(std::current_exception());
  }
  std::scoped_lock lock(mutex_);
  failure_ = std::move(failure);
  finished_ = true;
}

}  // namespace usbpanel::link
