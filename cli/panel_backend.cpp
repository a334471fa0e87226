// SPDX-License-Identifier: MIT
#include "cli/panel_backend.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/cli_failure.h"
#include "common/error.h"
#include "link/device_choice.h"
#include "link/libusb/libusb_backend.h"
#include "link/virtual/virtual_backend.h"

namespace usbpanel::cli {

namespace {

link::DeviceChoice deviceChoiceOf(const PanelOptions& options) {
  if (options.device.empty()) return {};
  try {
    return link::DeviceChoice::parse(options.device);
  } catch (const Error& error) {
    throw CliFailure(kExitUsage, std::string("--device: ") + error.what());
  }
}

// The virtual panel the choice names, as the device objects see it; the first when none does.
link::VirtualDevice& chosenPanel(link::VirtualBackend& backend, const link::DeviceChoice& choice) {
  for (std::size_t i = 0; i < backend.devicesAdded(); ++i) {
    link::VirtualDevice& device = backend.device(i);
    link::UsbDeviceInfo info;
    info.port = device.port();
    info.serial = device.serial();
    if (choice.chooses(static_cast<int>(i) + 1, info)) return device;
  }
  return backend.device(0);
}

PanelBackend makeBackend(const PanelOptions& options, const link::DeviceChoice& choice) {
  if (!options.useVirtual) {
    if (!options.transcript.empty() || !options.snapshot.empty() || options.virtualSpeed != "high") {
      throw CliFailure(kExitUsage, "--transcript, --snapshot and --virtual-speed need --virtual");
    }
    if (options.virtualPanels != 1) throw CliFailure(kExitUsage, "--virtual-panels needs --virtual");
    try {
      return {std::make_unique<link::LibusbBackend>(), {}};
    } catch (const Error& error) {
      throw CliFailure(kExitNoPanel, error.what());
    }
  }

  auto backend = std::make_unique<link::VirtualBackend>();
  const auto speed = link::parseLinkSpeed(options.virtualSpeed);
  if (!speed) throw CliFailure(kExitUsage, "--virtual-speed is instant, full or high");
  for (int panel = 0; panel < options.virtualPanels; ++panel) backend->addPanel(*speed);
  // A target refused (OutputRefused) is bad usage, one that cannot be made a failed write.
  if (!options.transcript.empty()) backend->writeTranscriptTo(std::filesystem::path(options.transcript));
  // Only after a command that succeeded: the files are put in place here, or left as they were.
  std::function<void()> finish = [virtualBackend = backend.get(), &panel = chosenPanel(*backend, choice),
                                  path = options.snapshot] {
    virtualBackend->finishTranscript();
    if (path.empty()) return;
    panel.panel().saveSnapshot(path);
    std::fprintf(stderr, "usbpanel-cli: the virtual panel's picture is in %s\n", path.c_str());
  };
  return {std::move(backend), std::move(finish)};
}

}  // namespace

PanelBackend makePanelBackend(const PanelOptions& options) {
  const link::DeviceChoice choice = deviceChoiceOf(options);
  PanelBackend panel = makeBackend(options, choice);
  // Only the panel --device names is searched for; without it, every one.
  if (choice.by != link::DeviceChoice::By::first) {
    panel.backend = std::make_unique<link::ChosenBackend>(std::move(panel.backend), choice);
  }
  return panel;
}

}  // namespace usbpanel::cli
