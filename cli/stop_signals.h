// SPDX-License-Identifier: MIT
#pragma once
// SIGINT, SIGTERM and SIGHUP as something to wait on: blocked for the whole process and read from a
// descriptor, so that a long send ends where it chooses to, between transfers.

namespace usbpanel::cli {

class StopSignals {
 public:
  // Must come before any thread is started: threads inherit the blocked set. The signals stay
  // blocked for the rest of the process, so that one that comes while it ends cannot kill it.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable once a signal has come.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace usbpanel::cli
