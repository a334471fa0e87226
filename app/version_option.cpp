// SPDX-License-Identifier: MIT
#include "app/version_option.h"

#include <iostream>

#include "common/version.h"

namespace usbpanel {

// Walks the arguments after the program's name and lets the first "--" or "--version" decide;
// other words are passed over, and false tells the caller to start normally.
bool printVersionIfAsked(int argc, char** argv, std::string_view program) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") return false;
    // Only the whole word counts, so "-version" and "--version=1" are passed over.
    if (argument == "--version") {
      std::cout << program << ' ' << kVersion << '\n';
      return true;
    }
  }
  return false;
}

}  // namespace usbpanel
