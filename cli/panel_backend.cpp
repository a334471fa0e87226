// SPDX-License-Identifier: MIT
#include "cli/panel_backend.h"

#include <cstdio>

#include "cli/cli_failure.h"

namespace usbpanel::cli {

namespace {

// Turns the panel options into a bus and a selector before a command opens anything, and finishes
// the virtual panel's files after it. The private helpers check the options, and choosePanel joins
// their results into the target that finishPanel later takes back. Library errors leave as
// CliFailure.
Selector selectorOf(const PanelOptions& options) {
  if (options.device.empty()) return {};
  try {
    return Selector::parse(options.device);
  } catch (const PanelError& error) {
    throw CliFailure(kExitUsage, std::string("--device: ") + error.what());
  }
}

Bus busOf(const PanelOptions& options) {
  if (!options.useVirtual) {
    // The speed counts as given when it differs from its default, "high", so this test must follow
    // that default if it changes.
    if (!options.transcript.empty() || !options.snapshot.empty() || options.virtualSpeed != "high") {
      throw CliFailure(kExitUsage, "--transcript, --snapshot and --virtual-speed need --virtual");
    }
    if (options.virtualPanels != 1) throw CliFailure(kExitUsage, "--virtual-panels needs --virtual");
    return Bus::usb();
  }
  VirtualOptions panels;
  panels.speed = options.virtualSpeed;
  panels.panels = options.virtualPanels;
  Bus bus = Bus::virtualPanels(panels);
  if (!options.transcript.empty()) bus.recordTranscript(options.transcript);
  return bus;
}

}  // namespace

PanelTarget choosePanel(const PanelOptions& options) {
  // Parsed before the bus is made, so a bad --device is refused before a transcript is begun.
  Selector which = selectorOf(options);
  try {
    return {busOf(options), std::move(which), options.snapshot};
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
}

SearchOptions commandLineSearch() {
  SearchOptions search;
  search.notFound = "No panel (USB " + std::string(usbId()) +
                    ") found. Check that it is plugged in and powered; `usbpanel-cli list` shows whether it can be "
                    "opened. Use --virtual to try the built-in virtual panel.";
  return search;
}

void finishPanel(const PanelTarget& target) {
  if (!target.bus.isVirtual()) return;
  try {
    target.bus.keepTranscript();
    // The transcript is kept first because it does not depend on a snapshot having been asked for.
    if (target.snapshot.empty()) return;
    target.bus.saveSnapshot(target.snapshot, target.which);
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
  std::fprintf(stderr, "usbpanel-cli: the virtual panel's picture is in %s\n", target.snapshot.c_str());
}

}  // namespace usbpanel::cli
