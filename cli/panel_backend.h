// SPDX-License-Identifier: MIT
#pragma once
// Which panel a command talks to: the USB panel, or the built-in virtual one with its files.

#include <string>

#include <usbpanel/panel.h>

namespace usbpanel::cli {

struct PanelOptions {
  bool useVirtual = false;
  std::string transcript;  // with useVirtual: every transfer as JSON Lines
  std::string snapshot;    // with useVirtual: the framebuffer as PNG at the end
  std::string virtualSpeed = "high";  // with useVirtual: instant, full or high
  int virtualPanels = 1;              // with useVirtual: how many panels its bus has, at ports 1-1, 1-2, ...
  std::string device;                 // which panel: a port path, serial:S or N; empty: the first that opens
};

// The bus a command looks on, the panel it takes there, and the files it leaves once done.
struct PanelTarget {
  Bus bus;
  Selector which;
  std::string snapshot;
};

// Throws CliFailure: options that need --virtual without it are bad usage, as is a --device that
// names no panel or a transcript that is refused.
PanelTarget choosePanel(const PanelOptions& options);
// How the commands look for the panel: four searches, half a second apart, and the command line's
// words when none finds it.
SearchOptions commandLineSearch();
// After a command that succeeded and closed its panel: the virtual panel's transcript and snapshot put
// in place (or left as they were, when this is not reached). Throws CliFailure.
void finishPanel(const PanelTarget& target);

}  // namespace usbpanel::cli
