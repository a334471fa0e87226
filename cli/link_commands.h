// SPDX-License-Identifier: MIT
#pragma once
// usbpanel-cli send, set, status and list: panels of the library's USB bus or of its virtual one.

#include <optional>
#include <string>
#include <vector>

#include "cli/panel_backend.h"
#include "cli/picture_steps.h"

namespace usbpanel::cli {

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
// Every attached panel of the bus the options name, as list() gives them. Throws CliFailure.
std::vector<PanelInfo> listed(const PanelOptions& options);

}  // namespace usbpanel::cli
