// SPDX-License-Identifier: MIT
#include "cli/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/cli_failure.h"

namespace usbpanel::cli {

StopSignals::StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A closed ssh session or terminal: the send ends as it would on SIGTERM.
  sigaddset(&signals, SIGHUP);
  const int blocked = ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (blocked == 0) fd_ = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (blocked != 0 || fd_ < 0) {
    throw CliFailure(kExitFailed, std::string("Cannot take over SIGINT, SIGTERM and SIGHUP: ") +
                                      std::strerror(blocked != 0 ? blocked : errno));
  }
}

StopSignals::~StopSignals() { ::close(fd_); }

}  // namespace usbpanel::cli
