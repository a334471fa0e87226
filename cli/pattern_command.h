// SPDX-License-Identifier: MIT
#pragma once
// usbpanel-cli pattern: a named test pattern written as a BMP file, or the list of names.

#include <string>

namespace usbpanel::cli {

struct PatternRequest {
  bool list = false;
  std::string name;
  std::string output;
};

// The refusal of a name that is not a pattern's, naming them all.
std::string unknownPatternText(const std::string& name);

// Throws CliFailure(kExitUsage) for an unknown name or a missing argument; usbpanel::Error when
// the file cannot be written.
void runPattern(const PatternRequest& request);

}  // namespace usbpanel::cli
