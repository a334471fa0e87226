// SPDX-License-Identifier: MIT
#include "cli/json_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/cli_failure.h"
#include "cli/link_commands.h"

namespace usbpanel::cli {

// Keys come out in the order they are assigned here, since ordered_json keeps insertion order; the
// text is one compact line without a newline.
std::string settingsJson(const Settings& settings) {
  nlohmann::ordered_json object;
  object["brightness"] = settings.brightness;
  object["contrast"] = settings.contrast;
  object["saturation"] = settings.saturation;
  return object.dump();
}

int runListJson(const PanelOptions& options) {
  const std::vector<PanelInfo> found = listed(options);
  // Made an array explicitly: a default-constructed value is null, so with no panel found the
  // output would be {"panels":null} instead of {"panels":[]}.
  nlohmann::ordered_json panels = nlohmann::ordered_json::array();
  for (const PanelInfo& info : found) {
    nlohmann::ordered_json entry;
    entry["bus"] = info.bus;
    // An empty port, like an empty serial below, is written as null, so the key is present in each
    // entry.
    entry["port"] = info.port.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(info.port);
    entry["address"] = info.address;
    entry["speed"] = info.speed;
    entry["serial"] = info.serial.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(info.serial);
    entry["openable"] = info.openable;
    // Which keys follow depends on "openable": endpoints if true, failure and detail if false.
    if (info.openable) {
      entry["endpoints"] = info.endpoints;
    } else {
      entry["failure"] = info.failure;
      entry["detail"] = info.reason;
    }
    panels.push_back(std::move(entry));
  }
  nlohmann::ordered_json object;
  object["panels"] = std::move(panels);
  std::printf("%s\n", object.dump().c_str());
  // The JSON is printed even when the list is empty; only the exit code differs then.
  return found.empty() ? kExitNoPanel : kExitDone;
}

}  // namespace usbpanel::cli
