// SPDX-License-Identifier: MIT
#pragma once
// The command line's words for a panel that was found but could not be opened: what the back end
// said, then the fix, in English.

#include <string>

#include "session/open_diagnosis.h"

namespace usbpanel::cli {

// Lines of advice, each ending in a newline and indented by two spaces; empty when the detail says it all.
std::string openAdvice(const session::OpenDiagnosis& diagnosis);

}  // namespace usbpanel::cli
