// SPDX-License-Identifier: MIT
#include "support/cli_process.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

// Runs a program as a child process and collects its exit code and output. The constructor starts
// it with stdout in a file and stderr in a second file or on a pseudo-terminal; wait() then drains
// the terminal, reaps the child and reads the files. A non-negative pid_ marks a child not yet
// reaped, which the destructor kills and reaps.
extern char** environ;

namespace usbpanel::testing {

CliProcess::CliProcess(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& input, bool terminal) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must stay unchanged until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::string in = input.empty() ? "/dev/null" : input.string();
  const std::string out = dir_.path("out").string();
  const std::string err = dir_.path("err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int terminalSide = -1;
  if (terminal) {
    if (::openpty(&terminal_, &terminalSide, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    posix_spawn_file_actions_adddup2(&actions, terminalSide, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // The child starts with no signal blocked, whatever this thread has blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without this flag the spawn ignores the mask set above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copy; while this one stayed open, the read loop in wait() would never
  // see the terminal closed.
  if (terminalSide >= 0) ::close(terminalSide);
  if (failed != 0) throw std::runtime_error("cannot start " + program);
}

CliProcess::~CliProcess() {
  if (pid_ >= 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (terminal_ >= 0) ::close(terminal_);
}

void CliProcess::signal(int number) { ::kill(pid_, number); }

std::string CliProcess::errorSoFar() const { return readFile(dir_.path("err")); }

CliResult CliProcess::wait() {
  // Read as it comes, so that the program never waits for room on the terminal; ends when it closed its side.
  std::string onTerminal;
  char buffer[4096];
  for (ssize_t n; terminal_ >= 0 && (n = ::read(terminal_, buffer, sizeof buffer)) > 0;) onTerminal.append(buffer, n);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Keeps the destructor from killing a process that has since been given the same number.
  pid_ = -1;
  // A child ended by a signal has no exit code and reports -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir_.path("out")),
          terminal_ >= 0 ? onTerminal : readFile(dir_.path("err"))};
}

CliResult runCli(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& input) {
  return CliProcess(program, arguments, input).wait();
}

}  // namespace usbpanel::testing
