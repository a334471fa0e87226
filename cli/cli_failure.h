// SPDX-License-Identifier: MIT
#pragma once
// How a subcommand gives up: a message for stderr and the exit code that says why.

#include <stdexcept>
#include <string>

namespace usbpanel::cli {

enum ExitCode : int {
  kExitDone = 0,
  kExitFailed = 1,    // a failed transfer or decode
  kExitUsage = 2,     // bad usage or file name
  kExitNoPanel = 3,
  kExitCannotOpen = 4,  // a panel is attached, but none can be opened
};

class CliFailure : public std::runtime_error {
 public:
  CliFailure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

}  // namespace usbpanel::cli
