// SPDX-License-Identifier: MIT
#pragma once
// What the operator is told to do about a panel that was found but could not be opened. The back
// end's detail says what went wrong (and, for a busy panel, who holds it); this adds the fix.

#include <string>
#include <string_view>

#include "link/usb_device.h"

namespace usbpanel::link {

// Where the package puts the udev rule, and where a rule installed by hand goes.
inline constexpr std::string_view kPackagedUdevRule = "/usr/lib/udev/rules.d/70-usbpanel.rules";
inline constexpr std::string_view kLocalUdevRule = "/etc/udev/rules.d/70-usbpanel.rules";
inline constexpr std::string_view kSourceUdevRule = "packaging/udev/70-usbpanel.rules";

// The rule file that is installed on this machine, or empty when there is none.
std::string installedUdevRule();

// Lines of advice, each ending in a newline and indented by two spaces; empty when the detail says it all.
// `installedRule` as installedUdevRule() gives it.
std::string openAdvice(OpenFailure failure, std::string_view installedRule);

}  // namespace usbpanel::link
