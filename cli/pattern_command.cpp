// SPDX-License-Identifier: MIT
#include "cli/pattern_command.h"

#include <cstdio>

#include "cli/cli_failure.h"
#include "picture/bmp_writer.h"
#include "picture/test_patterns.h"

namespace usbpanel::cli {

// Prints the names of the built-in test patterns or writes one of them as a BMP file. A request to
// list wins over a name and an output given with it, and arguments are checked before the picture
// is made, so bad usage writes nothing.
std::string unknownPatternText(const std::string& name) {
  std::string names;
  for (const std::string_view known : testPatternNames()) names += (names.empty() ? "" : ", ") + std::string(known);
  return "No test pattern is named " + name + "; there are " + names;
}

void runPattern(const PatternRequest& request) {
  if (request.list) {
    // A string_view need not end in a null character, so its length goes to printf as the
    // precision.
    for (const std::string_view name : testPatternNames()) std::printf("%.*s\n", int(name.size()), name.data());
    return;
  }
  if (request.name.empty() || request.output.empty()) {
    throw CliFailure(kExitUsage, "Give a pattern's NAME and the OUTPUT.bmp to write, or --list");
  }
  const std::optional<Bitmap> picture = testPattern(request.name);
  if (!picture) {
    throw CliFailure(kExitUsage, unknownPatternText(request.name));
  }
  writeBmpFile(request.output, *picture);
}

}  // namespace usbpanel::cli
