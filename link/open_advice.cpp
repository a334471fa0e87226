// SPDX-License-Identifier: MIT
#include "link/open_advice.h"

#include <sys/stat.h>

namespace usbpanel::link {

namespace {

// Picks the advice printed for a panel that could not be opened for lack of permission. The udev
// rule found on disk, if there is one, decides between explaining that rule and telling how to
// install it; both texts end with the same plugdev hint.
bool exists(std::string_view path) {
  struct stat status {};
  return ::stat(std::string(path).c_str(), &status) == 0;
}

constexpr const char* kJoinPlugdev =
    "  Over ssh or without a desktop session, join the plugdev group, then log in again:\n"
    "      sudo usermod -aG plugdev $USER\n";

}  // namespace

std::string installedUdevRule() {
  // The local path is tried first, as udev lets a file in /etc replace one of the same name in
  // /usr/lib.
  for (const std::string_view rule : {kLocalUdevRule, kPackagedUdevRule}) {
    if (exists(rule)) return std::string(rule);
  }
  return {};
}

std::string openAdvice(OpenFailure failure, std::string_view installedRule) {
  // A busy or unplugged panel gets no text here, whatever rule is installed.
  if (failure != OpenFailure::permission) return {};
  if (!installedRule.empty()) {
    return "  The udev rule " + std::string(installedRule) +
           " is installed. It opens the panel to local desktop\n"
           "  sessions (uaccess) and to the plugdev group.\n" +
           kJoinPlugdev + "  A panel plugged in before the rule was installed needs replugging.\n";
  }
  return "  No udev rule gives you the panel. Install the package (its rule goes to\n"
         "  " + std::string(kPackagedUdevRule) + "), or from a source tree:\n"
         "      sudo install -m 644 " + std::string(kSourceUdevRule) + " /etc/udev/rules.d/\n"
         "      sudo udevadm control --reload-rules\n"
         "  then replug the panel. The rule opens it to local desktop sessions (uaccess).\n" +
         kJoinPlugdev;
}

}  // namespace usbpanel::link
