// SPDX-License-Identifier: MIT
#pragma once
// Which panel a command talks to: the USB panel, or the built-in virtual one with its files.

#include <functional>
#include <memory>
#include <string>

#include "link/usb_device.h"

namespace usbpanel::cli {

struct PanelOptions {
  bool useVirtual = false;
  std::string transcript;  // with useVirtual: every transfer as JSON Lines
  std::string snapshot;    // with useVirtual: the framebuffer as PNG at the end
  std::string virtualSpeed = "high";  // with useVirtual: instant, full or high
};

// The back end a session talks through, and what it does once the session is over.
struct PanelBackend {
  std::unique_ptr<link::UsbBackend> backend;
  std::function<void()> finish;  // e.g. the virtual panel's snapshot; may be empty
};

// Throws CliFailure: options that need --virtual without it are bad usage.
PanelBackend makePanelBackend(const PanelOptions& options);

}  // namespace usbpanel::cli
