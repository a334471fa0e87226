// SPDX-License-Identifier: MIT
#include "session/event_fd_hand_off.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/error.h"

namespace usbpanel::session {

// Nonblocking, so that take() with nothing posted gets an error from the read and returns an empty
// vector instead of waiting.
EventFdHandOff::EventFdHandOff() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw Error(std::string("Cannot create an event descriptor for the link's reports: ") + std::strerror(errno));
}

EventFdHandOff::~EventFdHandOff() { ::close(fd_); }

void EventFdHandOff::post(Report report) {
  {
    std::scoped_lock lock(mutex_);
    reports_.push_back(report);
  }
  // Written after the report is queued, so a reader woken by it finds the report. The counter adds
  // up: three posts before a take() leave 3, one read resets it to 0, and all three reports come
  // out together.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

std::vector<Report> EventFdHandOff::take() {
  // Cleared before the queue is emptied: a report posted in between makes the descriptor readable again.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t cleared = ::read(fd_, &count, sizeof count);
  std::scoped_lock lock(mutex_);
  std::vector<Report> taken(reports_.begin(), reports_.end());
  reports_.clear();
  return taken;
}

}  // namespace usbpanel::session
