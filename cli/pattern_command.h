// SPDX-License-Identifier: MIT
#pragma once
// usbpanel-cli pattern and sample: a named test pattern, or the sample picture, written as a BMP file.

#include <string>

namespace usbpanel::cli {

struct PatternRequest {
  bool list = false;
  std::string name;
  std::string output;
};

// Prints the names with --list. Throws CliFailure: usage for an unknown name, a missing argument or a
// refused output, failed when the file cannot be written.
void runPattern(const PatternRequest& request);
// Throws CliFailure as runPattern does.
void runSample(const std::string& output);

}  // namespace usbpanel::cli
