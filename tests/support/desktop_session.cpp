// SPDX-License-Identifier: MIT
#include "support/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace usbpanel::testing {

using namespace std::chrono_literals;

// Starts and ends child processes, and builds on them a session bus that belongs to one test. The
// constructor forks: the parent returns at once with the id, while the child sets up its
// environment and descriptors and becomes the command. `PrivateSession` runs dbus-daemon as such a
// child and learns its address through a pipe; that address then goes into the environment or
// shell prefix given to other programs. Waiting is done by polling against a steady clock.
Child::Child(std::vector<std::string> command, const std::vector<std::string>& environment, int keepFd, bool quiet) {
  pid_ = ::fork();
  if (pid_ != 0) return;
  for (const std::string& setting : environment) {
    // Only the first '=' splits, so `A=b=c` sets A to `b=c`.
    const auto equals = setting.find('=');
    if (equals == std::string::npos) {
      ::unsetenv(setting.c_str());
    } else {
      ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
  }
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);
  if (quiet) ::dup2(null, STDERR_FILENO);
  // Descriptors inherited from the test would otherwise stay open in the command, and a pipe whose
  // write end it held would not reach its end.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keepFd) ::close(fd);
  }
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

Child::~Child() {
  // `exited_` means the id has been reaped and must not be signalled again.
  if (pid_ <= 0 || exited_) return;
  ::kill(pid_, SIGTERM);
  if (!waitExit(5s)) {
    ::kill(pid_, SIGKILL);
    waitExit(5s);
  }
}

// Checks at least once, even with a bound of zero. The status is kept, so a later call returns it
// without waiting on a reaped id.
std::optional<int> Child::waitExit(std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!exited_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      // As a shell reports it: ended by SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return status_;
}

Ran run(const std::string& command) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buffer[65536];
  // Reads to the end before `pclose`, so a command with much output is not stuck on a full pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Takes one byte at a time so that nothing after the newline is consumed. End of file or a timeout
// returns what came so far, perhaps nothing.
std::string firstLine(int fd, std::chrono::milliseconds bound) {
  std::string line;
  pollfd wait{fd, POLLIN, 0};
  while (::poll(&wait, 1, static_cast<int>(bound.count())) > 0) {
    char c = 0;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

PrivateSession::PrivateSession() : runtime_(dir_.path("run").string()) {
  // Under a sanitizer: libdbus, which Qt's platforms start, and Qt's AT-SPI bridge keep buffers to the
  // end of the process.
  std::ofstream(dir_.path("lsan.supp")) << "leak:libdbus-1.so\nleak:libQt6DBus.so\nleak:libatspi.so\n";
  std::filesystem::create_directory(runtime_);
  ::chmod(runtime_.c_str(), 0700);
  int fds[2];
  if (::pipe(fds) != 0) return;
  // The descriptor keeps its number across the fork, so the daemon can be told it by number.
  // `bus_` is the last member, hence destroyed first: the daemon ends before its folder goes.
  bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(fds[1])},
               std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_}, fds[1], true);
  ::close(fds[1]);
  // With the parent's write end closed, a daemon that dies early gives end of file here and an
  // empty address, which `started()` reports as false.
  busAddress_ = firstLine(fds[0], 10s);
  ::close(fds[0]);
  // Qt's bridge joins AT-SPI when its bus comes up, but does not bring it up itself.
  if (started()) {
    run(shellPrefix() + "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress");
  }
}

std::vector<std::string> PrivateSession::environment() const {
  // `NO_AT_BRIDGE` has no '=', so `Child` unsets it.
  return {"XDG_RUNTIME_DIR=" + runtime_, "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
          "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "NO_AT_BRIDGE",
          "LSAN_OPTIONS=suppressions=" + dir_.path("lsan.supp").string()};
}

std::string PrivateSession::shellPrefix() const {
  // Quoted because a bus address may hold characters the shell would interpret.
  return "XDG_RUNTIME_DIR='" + runtime_ + "' DBUS_SESSION_BUS_ADDRESS='" + busAddress_ + "' ";
}

Ran atspiProbe(const PrivateSession& session, const std::string& arguments) {
  return run(session.shellPrefix() + "/usr/bin/python3 " + USBPANEL_ATSPI_PROBE + " " + arguments);
}

}  // namespace usbpanel::testing
