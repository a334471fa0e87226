// SPDX-License-Identifier: MIT
#pragma once
// Why a panel that a search found could not be opened, and what fixes it, as data: the window says it
// in its language, the command line in English, and both give the same commands.

#include <string>
#include <string_view>
#include <vector>

#include "link/discovery.h"

namespace usbpanel::session {

// The group the udev rule opens the panel to, beside the user at the local desktop (uaccess).
inline constexpr std::string_view kUdevAccessGroup = "plugdev";

// Where the udev rule may be: where this build installs it, and where a rule installed by hand goes.
struct UdevRulePlaces {
  std::string installed;  // from the build's configuration (the rules folder under the prefix)
  std::string local;      // under /etc/udev/rules.d
};

// The places of this build.
UdevRulePlaces udevRulePlaces();

struct OpenDiagnosis {
  link::PanelRefusal refusal;  // which panel, the kind of failure and the back end's own words
  // The rest only when the fix is the udev rule (a permission refused):
  bool udevFix = false;
  UdevRulePlaces places;
  std::string ruleFoundAt;  // the place that holds the rule now, the hand-installed one first; empty when none
  // Put the rule in place and apply it to the panels plugged in; empty when the rule is installed.
  std::vector<std::string> installCommands;
  // Join kUdevAccessGroup, then log in again: for use over ssh or without a desktop session, where
  // uaccess gives nothing.
  std::string joinGroupCommand;
  // With the rule installed: a panel plugged in before the rule was there still needs replugging.
  bool replugNeeded = false;

  bool ruleInstalled() const { return !ruleFoundAt.empty(); }
  bool ruleWhereThisBuildPutIt() const { return ruleInstalled() && ruleFoundAt == places.installed; }
};

OpenDiagnosis diagnoseRefusal(const link::PanelRefusal& refusal, const UdevRulePlaces& places = udevRulePlaces());

// The commands that install the rule by hand at `places.local`, whatever the build; the README and
// the manual page give the same.
std::vector<std::string> udevInstallCommands(const UdevRulePlaces& places = udevRulePlaces());
std::string joinGroupCommand();

}  // namespace usbpanel::session
