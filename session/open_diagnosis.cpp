// SPDX-License-Identifier: MIT
#include "session/open_diagnosis.h"

#include <sys/stat.h>

#include "session/udev_rule.h"

namespace usbpanel::session {

namespace {

// An empty path counts as absent without asking the file system. Any failure of stat, not only a
// missing file, also reads as absent.
bool exists(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

}  // namespace

UdevRulePlaces udevRulePlaces() { return {std::string(kUdevRuleInstalledPath), std::string(kUdevRuleLocalPath)}; }

std::vector<std::string> udevInstallCommands(const UdevRulePlaces& places) {
  return {
      "echo '" + std::string(kUdevRule) + "' | sudo tee " + places.local + " >/dev/null",
      "sudo udevadm control --reload-rules",
      "sudo udevadm trigger --subsystem-match=usb",
  };
}

std::string joinGroupCommand() { return "sudo usermod -aG " + std::string(kUdevAccessGroup) + " $USER"; }

// Both places are parameters, so a caller can pass folders of its own instead of the build's.
OpenDiagnosis diagnoseRefusal(const link::PanelRefusal& refusal, const UdevRulePlaces& places) {
  OpenDiagnosis diagnosis;
  diagnosis.refusal = refusal;
  // For every other kind of failure the udev fields keep their defaults, so udevFix stays false.
  if (refusal.failure != link::OpenFailure::permission) return diagnosis;
  diagnosis.udevFix = true;
  diagnosis.places = places;
  // A rule put in /etc by hand overrides the packaged one of the same name.
  for (const std::string& place : {places.local, places.installed}) {
    if (exists(place)) {
      diagnosis.ruleFoundAt = place;
      break;
    }
  }
  // This needs the search above to be over: ruleInstalled() reads ruleFoundAt. Installation
  // commands and replugNeeded therefore exclude each other, while the group command is given in
  // both cases.
  if (!diagnosis.ruleInstalled()) diagnosis.installCommands = udevInstallCommands(places);
  diagnosis.joinGroupCommand = joinGroupCommand();
  diagnosis.replugNeeded = diagnosis.ruleInstalled();
  return diagnosis;
}

}  // namespace usbpanel::session
