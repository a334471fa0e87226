// SPDX-License-Identifier: MIT
#pragma once
// What the commands print for scripts with --json: one JSON object on one line.

#include <string>

#include <usbpanel/picture.h>

namespace usbpanel::cli {

// {"brightness":N,"contrast":N,"saturation":N}
std::string settingsJson(const Settings& settings);

}  // namespace usbpanel::cli
