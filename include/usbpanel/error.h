// SPDX-License-Identifier: MIT
#pragma once
// The one exception libusbpanel throws: a message for the user and the code usbpanel-cli would exit with.

#include <stdexcept>
#include <string>

#include <usbpanel/export.h>

namespace usbpanel {

// The same numbers as usbpanel-cli's exit codes.
enum class ErrorCode : int {
  failed = 1,      // a transfer failed or a frame was cut off, or a picture could not be read
  usage = 2,       // a call the library cannot carry out as asked (a bad option, a refused picture)
  noPanel = 3,     // no panel found (or none at the place asked for)
  cannotOpen = 4,  // a panel is attached, but it cannot be opened: the message says why and what to do
};

class USBPANEL_API PanelError : public std::runtime_error {
 public:
  PanelError(ErrorCode code, const std::string& message);
  ~PanelError() override;
  PanelError(const PanelError&) = default;
  PanelError& operator=(const PanelError&) = default;

  ErrorCode code() const noexcept { return code_; }

 private:
  ErrorCode code_;
};

}  // namespace usbpanel
