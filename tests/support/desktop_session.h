// SPDX-License-Identifier: MIT
#pragma once
// What the end-to-end tests of the window programs stand on: child processes with an environment
// of their own, a private runtime folder and session bus (so that AT-SPI, a compositor and the
// program under test meet no other test's), and a screen reader's view of the program.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/test_pictures.h"

namespace usbpanel::testing {

// A child process; ended (by its id) when this goes.
class Child {
 public:
  // `environment`: NAME=VALUE sets, a bare NAME unsets. `keepFd` stays open in the child.
  // `quiet`: its stderr goes nowhere too (X servers and compositors talk a lot).
  Child(std::vector<std::string> command, const std::vector<std::string>& environment, int keepFd = -1,
        bool quiet = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit status once it has ended within `bound`; nothing while it still runs.
  std::optional<int> waitExit(std::chrono::milliseconds bound);

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

struct Ran {
  int exitCode;
  std::string out;
};

// `command` through the shell, its stdout caught, its stderr dropped.
Ran run(const std::string& command);

// Polls `done` until it holds or `bound` is over.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound);

// The first line a process writes to `fd` (the read end of a pipe), within `bound`.
std::string firstLine(int fd, std::chrono::milliseconds bound);

// A runtime folder and a session bus of the test's own. AT-SPI's bus comes up on it when asked.
class PrivateSession {
 public:
  PrivateSession();
  // Nothing when dbus-daemon could not start.
  bool started() const { return !busAddress_.empty(); }
  const std::string& runtimeDir() const { return runtime_; }
  // XDG_RUNTIME_DIR, the bus, and Qt's bridge to AT-SPI switched on.
  std::vector<std::string> environment() const;
  // `environment()` as a prefix of a shell command.
  std::string shellPrefix() const;

 private:
  TempDir dir_;
  std::string runtime_;
  std::string busAddress_;
  std::optional<Child> bus_;
};

// tests/tools/atspi_probe under the session: "tree", "wait" or "do" and their arguments.
Ran atspiProbe(const PrivateSession& session, const std::string& arguments);

}  // namespace usbpanel::testing
