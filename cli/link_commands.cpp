// SPDX-License-Identifier: MIT
#include "cli/link_commands.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/cli_failure.h"
#include "cli/json_output.h"
#include "cli/panel_session.h"
#include "link/display_adjustments.h"
#include "link/open_advice.h"
#include "link/picture_handover.h"
#include "picture/frame_encoder.h"

namespace usbpanel::cli {

namespace {

// The settings the panel reports first, as the window would have adopted them before any press.
DisplaySettings firstReportedSettings(PanelSession& session) {
  DisplaySettings reported;
  session.waitFor([&](const Report& report) {
    if (const auto* settings = std::get_if<SettingsReport>(&report)) {
      reported = settings->settings;
      return true;
    }
    return false;
  });
  return reported;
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
  ToolState& state = session.state();
  session.connect();
  state.settings = firstReportedSettings(session);
  if (request.brightness) state.settings.brightness = static_cast<std::uint8_t>(*request.brightness);
  if (request.contrast) state.settings.contrast = static_cast<std::uint8_t>(*request.contrast);
  if (request.saturation) state.settings.saturation = static_cast<std::uint8_t>(*request.saturation);
  const std::uint64_t step = link::handOverParameter(state.link, state.settings);

  // Done with the first report read after the command went out; one read before it, still queued
  // here, would give the old settings.
  DisplaySettings reported;
  session.waitFor([&](const Report& report) {
    const auto* settings = std::get_if<SettingsReport>(&report);
    if (!settings || settings->stepsSent < step) return false;
    reported = settings->settings;
    return true;
  });
  session.close();
  printSettings(reported);
}

void runStatus(const PanelOptions& panel, bool json) {
  PanelSession session(panel);
  session.connect();
  const DisplaySettings reported = firstReportedSettings(session);
  session.close();
  printSettings(reported, json);
}

int runList(const PanelOptions& options) {
  const PanelBackend panel = makePanelBackend(options);
  const std::unique_ptr<link::UsbDevice> device = panel.backend->createDevice();
  const int count = device->deviceCount();
  if (count == 0) {
    std::printf("No panel (USB 1981:1112) attached.\n");
    return kExitNoPanel;
  }
  bool anyOpened = false;
  std::vector<link::OpenFailure> failures;
  for (int index = 0; index < count; ++index) {
    const bool opened = device->open(index);
    anyOpened |= opened;
    const link::UsbDeviceInfo info = device->info();
    std::printf("Panel %d: bus %03d port %s serial %s address %03d, %s\n", index + 1, info.bus,
                info.port.empty() ? "unknown" : info.port.c_str(), info.serial.empty() ? "none" : info.serial.c_str(),
                info.address, link::speedName(info.speed));
    if (opened) {
      std::printf("  endpoints:");
      for (const link::UsbEndpoint* endpoint : device->endpoints()) {
        if (endpoint) std::printf(" 0x%02x", unsigned{endpoint->address()});
      }
      std::printf("\n");
      continue;
    }
    std::printf("  cannot be opened: %s\n", device->lastOpenDetail().c_str());
    failures.push_back(device->lastOpenFailure());
  }
  // Each fix once, however many panels need it.
  std::sort(failures.begin(), failures.end());
  failures.erase(std::unique(failures.begin(), failures.end()), failures.end());
  const std::string rule = link::installedUdevRule();
  for (const link::OpenFailure failure : failures) std::printf("%s", link::openAdvice(failure, rule).c_str());
  return anyOpened ? kExitDone : kExitCannotOpen;
}

}  // namespace usbpanel::cli
