// SPDX-License-Identifier: MIT
#pragma once
// usbpanel-cli run as a user runs it, in a process of its own: its output, its exit code, and
// signals sent to it while it runs.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_pictures.h"

namespace usbpanel::testing {

struct CliResult {
  int exitCode = -1;  // -1 when it did not exit by itself
  std::string out;
  std::string err;
};

class CliProcess {
 public:
  // Starts `program` with `arguments`; standard input from `input` (empty: /dev/null). With
  // `terminal`, its standard error is a terminal, what it writes there comes back as `err`.
  CliProcess(const std::string& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& input = {}, bool terminal = false);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void signal(int number);
  // What it has written to standard error so far (not on a terminal).
  std::string errorSoFar() const;
  CliResult wait();

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int terminal_ = -1;  // the terminal's controlling side
};

CliResult runCli(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& input = {});

}  // namespace usbpanel::testing
