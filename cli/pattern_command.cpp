// SPDX-License-Identifier: MIT
#include "cli/pattern_command.h"

#include <cstdio>

#include <usbpanel/files.h>

#include "cli/cli_failure.h"

namespace usbpanel::cli {

// Writes a named test pattern or the built-in sample picture to an output, or prints the pattern
// names. The picture's bytes are made before writeOutput is entered, so an unknown name leaves the
// output untouched.
void runPattern(const PatternRequest& request) {
  if (request.list) {
    for (const std::string& name : patternNames()) std::printf("%s\n", name.c_str());
    return;
  }
  // Checked after --list, which needs neither argument.
  if (request.name.empty() || request.output.empty()) {
    throw CliFailure(kExitUsage, "Give a pattern's NAME and the OUTPUT.bmp to write, or --list");
  }
  try {
    writeOutput(request.output, patternBmp(request.name));
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
}

void runSample(const std::string& output) {
  try {
    writeOutput(output, sampleBmp());
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
}

}  // namespace usbpanel::cli
