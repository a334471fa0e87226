#include "cli/link_commands.h"

#include <cstdio>
#include <mutex>

#include "cli/cli_failure.h"
#include "cli/panel_session.h"
#include "cli/progress_bar.h"
#include "link/display_adjustments.h"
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

void printSettings(const DisplaySettings& settings) {
  std::printf("brightness %u\ncontrast %u\nsaturation %u\n", unsigned{settings.brightness},
              unsigned{settings.contrast}, unsigned{settings.saturation});
}

}  // namespace

void runSend(const SendRequest& request) {
  PanelSession session(request.panel);
  ToolState& state = session.state();
  // A file that cannot be used fails before the panel is touched.
  preparePicture(state, request.picture);
  session.connect();
  state.settings = firstReportedSettings(session);
  link::handOverPicture(state.link, encodeFrame(state.picture), state.settings);

  ProgressBar bar;
  bool lastChunkStarted = false;
  session.waitFor([&](const Report& report) {
    if (const auto* progress = std::get_if<ProgressReport>(&report)) {
      // Full chunks report at least 100 / 46; only the last chunk reports 0.
      lastChunkStarted = progress->percent == 0;
      bar.show(lastChunkStarted ? 100 : progress->percent);
      return false;
    }
    // A status read comes only after the last chunk has gone out.
    return lastChunkStarted && std::holds_alternative<SettingsReport>(report);
  });
  bar.done();
  session.close();
}

void runSet(const SettingsRequest& request, const PanelOptions& panel) {
  PanelSession session(panel);
  ToolState& state = session.state();
  session.connect();
  state.settings = firstReportedSettings(session);
  if (request.brightness) state.settings.brightness = static_cast<std::uint8_t>(*request.brightness);
  if (request.contrast) state.settings.contrast = static_cast<std::uint8_t>(*request.contrast);
  if (request.saturation) state.settings.saturation = static_cast<std::uint8_t>(*request.saturation);
  link::handOverParameter(state.link, state.settings);

  // Done once a status read has followed the worker's taking of the command: that read comes only
  // after the command's transfer went through.
  bool taken = false;
  DisplaySettings reported;
  session.waitFor([&](const Report& report) {
    const auto* settings = std::get_if<SettingsReport>(&report);
    if (!settings) return false;
    if (taken) {
      reported = settings->settings;
      return true;
    }
    std::scoped_lock lock(state.link.LinkLock);
    taken = !state.link.flags.ParameterPending;
    return false;
  });
  session.close();
  printSettings(reported);
}

void runStatus(const PanelOptions& panel) {
  PanelSession session(panel);
  session.connect();
  const DisplaySettings reported = firstReportedSettings(session);
  session.close();
  printSettings(reported);
}

int runList() {
  const PanelBackend panel = makePanelBackend({});
  const std::unique_ptr<link::UsbDevice> device = panel.backend->createDevice();
  const int count = device->deviceCount();
  if (count == 0) {
    std::printf("No panel (USB 1981:1112) attached.\n");
    return kExitNoPanel;
  }
  for (int index = 0; index < count; ++index) {
    const bool opened = device->open(index);
    const link::UsbDeviceInfo info = device->info();
    std::printf("Panel %d: bus %03d address %03d, %s\n", index + 1, info.bus, info.address,
                link::speedName(info.speed));
    if (opened) {
      std::printf("  endpoints:");
      for (const link::UsbEndpoint* endpoint : device->endpoints()) {
        if (endpoint) std::printf(" 0x%02x", unsigned{endpoint->address()});
      }
      std::printf("\n");
      continue;
    }
    std::printf("  cannot be opened: %s\n", device->lastOpenDetail().c_str());
    switch (device->lastOpenFailure()) {
      case link::OpenFailure::permission:
        std::printf("  fix: install packaging/udev/70-usbpanel.rules into /etc/udev/rules.d/, run\n"
                    "       udevadm control --reload-rules && udevadm trigger, then replug the panel.\n");
        break;
      case link::OpenFailure::busy:
        std::printf("  fix: another program (or a kernel driver) holds the panel's interface; close it.\n");
        break;
      case link::OpenFailure::gone:
        std::printf("  fix: the panel went away while it was opened; replug it.\n");
        break;
      case link::OpenFailure::none:
      case link::OpenFailure::other:
        break;
    }
  }
  return kExitDone;
}

}  // namespace usbpanel::cli
