// SPDX-License-Identifier: MIT
#include "cli/json_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/cli_failure.h"
#include "cli/link_commands.h"
#include "cli/panel_session.h"

namespace usbpanel::cli {

// Builds JSON for scripts with ordered_json, which keeps keys in the order they are inserted,
// where the plain json type would sort them. The settings are returned as a string for the caller
// to print, while the panel list is printed here.
std::string settingsJson(const DisplaySettings& settings) {
  nlohmann::ordered_json object;
  object["brightness"] = settings.brightness;
  object["contrast"] = settings.contrast;
  object["saturation"] = settings.saturation;
  return object.dump();
}

// Tries to open each panel in turn and records the outcome. With none attached it still prints
// {"panels":[]} and returns kExitNoPanel. Panels that all refuse to open still give kExitDone,
// unlike in runList: the refusal is in the entry.
int runListJson(const PanelOptions& options) {
  const PanelBackend panel = makePanelBackend(options);
  const std::unique_ptr<link::UsbDevice> device = panel.backend->createDevice();
  nlohmann::ordered_json panels = nlohmann::ordered_json::array();
  const int count = device->deviceCount();
  for (int index = 0; index < count; ++index) {
    const bool opened = device->open(index);
    const link::UsbDeviceInfo info = device->info();
    nlohmann::ordered_json entry;
    entry["bus"] = info.bus;
    // A default-constructed value prints as null, so an unknown port is null and not an empty
    // string.
    entry["port"] = info.port.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(info.port);
    entry["address"] = info.address;
    entry["speed"] = link::speedKey(info.speed);
    entry["serial"] = info.serial.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(info.serial);
    entry["openable"] = opened;
    if (opened) {
      // Set to an array first, so the key is [] even if no endpoint is added.
      entry["endpoints"] = nlohmann::ordered_json::array();
      for (const link::UsbEndpoint* endpoint : device->endpoints()) {
        if (endpoint) entry["endpoints"].push_back(endpoint->address());
      }
    } else {
      entry["failure"] = link::openFailureKey(device->lastOpenFailure());
      entry["detail"] = device->lastOpenDetail();
    }
    panels.push_back(std::move(entry));
  }
  nlohmann::ordered_json object;
  object["panels"] = std::move(panels);
  std::printf("%s\n", object.dump().c_str());
  return count == 0 ? kExitNoPanel : kExitDone;
}

}  // namespace usbpanel::cli
