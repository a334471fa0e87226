// SPDX-License-Identifier: MIT
#pragma once
// usbpanel-cli send, set, status and list: the real worker and discovery, on USB or the virtual panel.

#include <optional>
#include <string>
#include <vector>

#include "cli/picture_steps.h"

namespace usbpanel::cli {

struct PanelOptions {
  bool useVirtual = false;
  std::string transcript;  // with useVirtual: every transfer as JSON Lines
  std::string snapshot;    // with useVirtual: the framebuffer as PNG at the end
  std::string virtualSpeed = "high";  // with useVirtual: instant, full or high
  int virtualPanels = 1;              // with useVirtual: how many panels its bus has, at ports 1-1, 1-2, ...
  std::string device;                 // which panel: a port path, serial:S or N; empty: the first that opens
};

struct SendRequest {
  PictureRequest picture;  // what applies to every picture; the pictures themselves are below
  std::vector<std::string> paths;  // "-" for standard input
  std::vector<std::string> patterns;
  double intervalSeconds = 0;
  bool loop = false;
  bool watch = false;
  bool quiet = false;
  PanelOptions panel;
};

struct SettingsRequest {
  std::optional<unsigned> brightness;
  std::optional<unsigned> contrast;
  std::optional<unsigned> saturation;
};

// Each throws CliFailure: no panel found is kExitNoPanel, a link that ended early kExitFailed.
void runSend(const SendRequest& request);
void runSet(const SettingsRequest& request, const PanelOptions& panel);
// With `json`, one JSON object {"brightness":N,"contrast":N,"saturation":N} instead of three lines.
void runStatus(const PanelOptions& panel, bool json = false);
// Prints every attached panel; gives the exit code.
int runList(const PanelOptions& panel = {});
// The same as one JSON object:
// {"panels":[{"bus","port","address","speed","serial","openable","endpoints"|"failure","detail"}]}.
int runListJson(const PanelOptions& panel);

}  // namespace usbpanel::cli
