// SPDX-License-Identifier: MIT
#include "cli/link_commands.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/cli_failure.h"
#include "cli/json_output.h"
#include "cli/open_advice.h"
#include "cli/panel_session.h"
#include "link/protocol.h"

namespace usbpanel::cli {

namespace {

// Until the first status report that the session adopted: read after every step handed over had
// gone out (at the start, the first one), as the window would have adopted it.
void waitForAdoptedReport(PanelSession& session) {
  session.waitFor([](const Event& event) {
    const auto* settings = std::get_if<SettingsEvent>(&event);
    return settings != nullptr && settings->adopted;
  });
}

void printSettings(const DisplaySettings& settings, bool json = false) {
  if (json) {
    std::printf("%s\n", settingsJson(settings).c_str());
    return;
  }
  std::printf("brightness %u\ncontrast %u\nsaturation %u\n", unsigned{settings.brightness},
              unsigned{settings.contrast}, unsigned{settings.saturation});
}

}  // namespace

void runSet(const SettingsRequest& request, const PanelOptions& panel) {
  PanelSession session(panel);
  session.connect();
  waitForAdoptedReport(session);
  DisplaySettings wanted = session.state().settings;
  if (request.brightness) wanted.brightness = static_cast<std::uint8_t>(*request.brightness);
  if (request.contrast) wanted.contrast = static_cast<std::uint8_t>(*request.contrast);
  if (request.saturation) wanted.saturation = static_cast<std::uint8_t>(*request.saturation);
  session.session().sendSettings(wanted);

  // Done with the first report read after the command went out; one read before it, still queued
  // here, would give the old settings, and the session does not adopt it.
  waitForAdoptedReport(session);
  const DisplaySettings reported = session.state().settings;
  session.close();
  printSettings(reported);
}

void runStatus(const PanelOptions& panel, bool json) {
  PanelSession session(panel);
  session.connect();
  waitForAdoptedReport(session);
  const DisplaySettings reported = session.state().settings;
  session.close();
  printSettings(reported, json);
}

int runList(const PanelOptions& options) {
  const PanelBackend panel = makePanelBackend(options);
  const std::unique_ptr<link::UsbDevice> device = panel.backend->createDevice();
  const int count = device->deviceCount();
  if (count == 0) {
    std::printf("No panel (USB %s) attached.\n", std::string(link::kPanelUsbId).c_str());
    return kExitNoPanel;
  }
  bool anyOpened = false;
  std::vector<link::PanelRefusal> refusals;
  for (int index = 0; index < count; ++index) {
    const bool opened = device->open(index);
    anyOpened |= opened;
    const link::UsbDeviceInfo info = device->info();
    std::printf("Panel %d: bus %03d port %s address %03d, %s\n", index + 1, info.bus,
                info.port.empty() ? "unknown" : info.port.c_str(), info.address, link::speedName(info.speed));
    if (opened) {
      std::printf("  endpoints:");
      for (const link::UsbEndpoint* endpoint : device->endpoints()) {
        if (endpoint) std::printf(" 0x%02x", unsigned{endpoint->address()});
      }
      std::printf("\n");
      continue;
    }
    std::printf("  cannot be opened: %s\n", device->lastOpenDetail().c_str());
    refusals.push_back({device->lastOpenFailure(), device->lastOpenDetail(), info});
  }
  // Each fix once, however many panels need it.
  std::vector<std::string> told;
  for (const link::PanelRefusal& refusal : refusals) {
    const std::string advice = openAdvice(session::diagnoseRefusal(refusal));
    if (std::find(told.begin(), told.end(), advice) != told.end()) continue;
    told.push_back(advice);
    std::printf("%s", advice.c_str());
  }
  return anyOpened ? kExitDone : kExitCannotOpen;
}

}  // namespace usbpanel::cli
