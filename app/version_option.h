// SPDX-License-Identifier: MIT
// --version for the window programs, answered before the toolkit starts so that it needs no display.
#pragma once

#include <string_view>

namespace usbpanel {

// Prints "PROGRAM VERSION" and returns true when an argument before any "--" is --version.
bool printVersionIfAsked(int argc, char** argv, std::string_view program);

}  // namespace usbpanel
