// SPDX-License-Identifier: MIT
#pragma once
// One soak cycle: a fresh virtual bus with one panel (two for one fault), the real Discovery and link
// worker on a manual clock, one fault, and the checks that the fault hit what it aimed at, that a
// link ends exactly when the fault must end it and within its time-outs, that the panel is found
// again, that the panel saw no breach of the protocol, and that a download reported done left the
// panel showing the frame sent with nothing of it still to come.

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
  bool fired = false;      // the fault took effect on what it aimed at
};

// A wait that runs out of real time is a hang: the threads cannot be trusted to end, so the
// program says so, naming `label`, and exits at once.
CycleOutcome runCycle(Fault fault, std::uint64_t seed, const std::string& label);

}  // namespace usbpanel::soak
