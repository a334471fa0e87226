// SPDX-License-Identifier: MIT
#pragma once
// The hand-off for an owner that waits on file descriptors (the command line, a library's caller):
// the reports wait in a queue, and an eventfd becomes readable when there are some.

#include <deque>
#include <mutex>
#include <vector>

#include "session/reports.h"

namespace usbpanel::session {

class EventFdHandOff final : public ReportHandOff {
 public:
  // Throws Error when no event descriptor can be made.
  EventFdHandOff();
  ~EventFdHandOff() override;
  EventFdHandOff(const EventFdHandOff&) = delete;
  EventFdHandOff& operator=(const EventFdHandOff&) = delete;

  void post(Report report) override;
  // Readable when reports may have come.
  int fd() const { return fd_; }
  // The reports posted since the last call, oldest first; clears the descriptor.
  std::vector<Report> take();

 private:
  std::mutex mutex_;
  std::deque<Report> reports_;
  int fd_ = -1;
};

}  // namespace usbpanel::session
