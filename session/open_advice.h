// SPDX-License-Identifier: MIT
#pragma once
// The words of the command line and the library for a panel that was found but could not be opened:
// the fix, in English.

#include <string>

#include "session/open_diagnosis.h"

namespace usbpanel::session {

// Lines of advice, each ending in a newline and indented by two spaces; empty when the detail says it all.
std::string openAdvice(const OpenDiagnosis& diagnosis);

}  // namespace usbpanel::session
