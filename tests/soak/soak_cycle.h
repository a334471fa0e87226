// SPDX-License-Identifier: MIT
#pragma once
// One soak cycle: a fresh virtual bus with one panel, the real Discovery and link worker on a
// manual clock, one fault, and the checks that every link ends within its time-outs, that the panel
// is found again, and that a download reported done left the panel showing the frame sent.

#include <cstdint>
#include <string>

#include "soak/soak_faults.h"

namespace usbpanel::soak {

struct CycleOutcome {
  bool passed = true;
  std::string failure;   // the first check that failed
  int links = 0;
  int downloadsDone = 0;
  bool newDevice = false;  // replugged as a new device
};

// A wait that runs out of real time is a hang: the threads cannot be trusted to end, so the
// program says so, naming `label`, and exits at once.
CycleOutcome runCycle(Fault fault, std::uint64_t seed, const std::string& label);

}  // namespace usbpanel::soak
