// SPDX-License-Identifier: MIT
#include "cli/link_commands.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/cli_failure.h"
#include "cli/json_output.h"

namespace usbpanel::cli {

namespace {

// Runs set and status, which each work on one opened panel, and list, which only looks at the bus.
// Set and status pass their work to withPanel as a function and print the settings it hands back,
// so opening, closing and error translation sit in one place. A PanelError from the library leaves
// as a CliFailure, which main turns into a message and an exit code.
void printSettings(const Settings& settings, bool json = false) {
  if (json) {
    std::printf("%s\n", settingsJson(settings).c_str());
    return;
  }
  std::printf("brightness %u\ncontrast %u\nsaturation %u\n", unsigned{settings.brightness},
              unsigned{settings.contrast}, unsigned{settings.saturation});
}

// Opens the panel (the link's first status report read), does `work` and closes it; then its files.
template <typename Work>
Settings withPanel(const PanelOptions& options, Work work) {
  const PanelTarget target = choosePanel(options);
  Settings reported;
  try {
    // The panel lives inside the try, so an error from opening, working or closing leaves from
    // here and finishPanel is not reached.
    Panel panel = target.bus.open(target.which, commandLineSearch());
    reported = work(panel);
    panel.close();
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
  finishPanel(target);
  return reported;
}

}  // namespace

void runSet(const SettingsRequest& request, const PanelOptions& panel) {
  SettingsChange change;
  // The cast keeps the low eight bits, so the caller must hold values to 0-255, as the command
  // line does; 300 would arrive as 44. A value not given stays unset in the change.
  if (request.brightness) change.brightness = static_cast<std::uint8_t>(*request.brightness);
  if (request.contrast) change.contrast = static_cast<std::uint8_t>(*request.contrast);
  if (request.saturation) change.saturation = static_cast<std::uint8_t>(*request.saturation);
  // What the panel reports after the command went out: one report read before it would give the old settings.
  printSettings(withPanel(panel, [&change](Panel& opened) { return opened.set(change); }));
}

void runStatus(const PanelOptions& panel, bool json) {
  printSettings(withPanel(panel, [](Panel& opened) { return opened.settings(); }), json);
}

std::vector<PanelInfo> listed(const PanelOptions& options) {
  try {
    return choosePanel(options).bus.list();
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
}

int runList(const PanelOptions& options) {
  const std::vector<PanelInfo> panels = listed(options);
  if (panels.empty()) {
    std::printf("No panel (USB %s) attached.\n", usbId());
    return kExitNoPanel;
  }
  bool anyOpened = false;
  for (const PanelInfo& info : panels) {
    // One panel that opens is enough for kExitDone; kExitCannotOpen is left for when none does.
    anyOpened |= info.openable;
    std::printf("Panel %d: bus %03d port %s serial %s address %03d, %s\n", info.index, info.bus,
                info.port.empty() ? "unknown" : info.port.c_str(), info.serial.empty() ? "none" : info.serial.c_str(),
                info.address, info.speedName.c_str());
    if (info.openable) {
      std::printf("  endpoints:");
      for (const std::uint8_t endpoint : info.endpoints) std::printf(" 0x%02x", unsigned{endpoint});
      std::printf("\n");
      continue;
    }
    std::printf("  cannot be opened: %s\n", info.reason.c_str());
  }
  // Each fix once, however many panels need it.
  std::vector<std::string> told;
  for (const PanelInfo& info : panels) {
    // Advice is compared as whole text, so three panels with the same words print them once.
    if (info.openable || std::find(told.begin(), told.end(), info.advice) != told.end()) continue;
    told.push_back(info.advice);
    std::printf("%s", info.advice.c_str());
  }
  return anyOpened ? kExitDone : kExitCannotOpen;
}

}  // namespace usbpanel::cli
