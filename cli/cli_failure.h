// SPDX-License-Identifier: MIT
#pragma once
// How a subcommand gives up: a message for stderr and the exit code that says why.

#include <stdexcept>
#include <string>

#include <usbpanel/error.h>

namespace usbpanel::cli {

// The library's error codes are these exit codes.
enum ExitCode : int {
  kExitDone = 0,
  kExitFailed = static_cast<int>(ErrorCode::failed),  // a failed transfer or decode
  kExitUsage = static_cast<int>(ErrorCode::usage),    // bad usage or file name
  kExitNoPanel = static_cast<int>(ErrorCode::noPanel),
  kExitCannotOpen = static_cast<int>(ErrorCode::cannotOpen),  // a panel is attached, but none can be opened
};

class CliFailure : public std::runtime_error {
 public:
  CliFailure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  explicit CliFailure(const PanelError& error) : CliFailure(static_cast<ExitCode>(error.code()), error.what()) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

}  // namespace usbpanel::cli
