#pragma once
// usbpanel-cli send, set, status and list: the real worker and discovery, on USB or the virtual panel.

#include <optional>
#include <string>

#include "cli/picture_steps.h"

namespace usbpanel::cli {

struct PanelOptions {
  bool useVirtual = false;
  std::string transcript;  // with useVirtual: every transfer as JSON Lines
  std::string snapshot;    // with useVirtual: the framebuffer as PNG at the end
};

struct SendRequest {
  PictureRequest picture;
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
void runStatus(const PanelOptions& panel);
// Prints every attached panel; gives the exit code.
int runList();

}  // namespace usbpanel::cli
