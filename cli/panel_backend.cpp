// SPDX-License-Identifier: MIT
#include "cli/panel_backend.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/cli_failure.h"
#include "common/error.h"
#include "link/libusb/libusb_backend.h"
#include "link/virtual/virtual_backend.h"

namespace usbpanel::cli {

PanelBackend makePanelBackend(const PanelOptions& options) {
  if (!options.useVirtual) {
    if (!options.transcript.empty() || !options.snapshot.empty() || options.virtualSpeed != "high") {
      throw CliFailure(kExitUsage, "--transcript, --snapshot and --virtual-speed need --virtual");
    }
    try {
      return {std::make_unique<link::LibusbBackend>(), {}};
    } catch (const Error& error) {
      throw CliFailure(kExitNoPanel, error.what());
    }
  }

  auto backend = std::make_unique<link::VirtualBackend>();
  const auto speed = link::parseLinkSpeed(options.virtualSpeed);
  if (!speed) throw CliFailure(kExitUsage, "--virtual-speed is instant, full or high");
  link::VirtualDevice& panel = backend->addPanel(*speed);
  // A target refused (OutputRefused) is bad usage, one that cannot be made a failed write.
  if (!options.transcript.empty()) backend->writeTranscriptTo(std::filesystem::path(options.transcript));
  // Only after a command that succeeded: the files are put in place here, or left as they were.
  std::function<void()> finish = [virtualBackend = backend.get(), &panel, path = options.snapshot] {
    virtualBackend->finishTranscript();
    if (path.empty()) return;
    panel.panel().saveSnapshot(path);
    std::fprintf(stderr, "usbpanel-cli: the virtual panel's picture is in %s\n", path.c_str());
  };
  return {std::move(backend), std::move(finish)};
}

}  // namespace usbpanel::cli
