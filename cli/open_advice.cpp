// SPDX-License-Identifier: MIT
#include "cli/open_advice.h"

namespace usbpanel::cli {

// Turns a diagnosis into indented terminal text, or an empty string when no udev fix applies. An
// installed rule leads to who it admits and when to replug, a missing one to the commands that
// install it. The advice on joining the group is built first because both texts use it. Equal
// diagnoses give equal text, which runList relies on to print each advice once.
std::string openAdvice(const session::OpenDiagnosis& diagnosis) {
  if (!diagnosis.udevFix) return {};
  const std::string group(session::kUdevAccessGroup);
  const std::string join = "  Over ssh or without a desktop session, join the " + group +
                           " group, then log in again:\n      " + diagnosis.joinGroupCommand + "\n";
  if (diagnosis.ruleInstalled()) {
    return "  The udev rule " + diagnosis.ruleFoundAt +
           " is installed. It opens the panel to local desktop\n"
           "  sessions (uaccess) and to the " + group + " group.\n" +
           join + "  A panel plugged in before the rule was installed needs replugging.\n";
  }
  std::string advice = "  No udev rule gives you the panel. Install the package (its rule goes to\n  " +
                       diagnosis.places.installed + "), or install the rule by hand:\n";
  for (const std::string& command : diagnosis.installCommands) advice += "      " + command + "\n";
  return advice + "  The rule opens the panel to local desktop sessions (uaccess).\n" + join;
}

}  // namespace usbpanel::cli
