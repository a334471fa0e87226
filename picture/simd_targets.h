// SPDX-License-Identifier: MIT
#pragma once
// Which of the instruction sets Highway builds code for this CPU runs, found without its library.

#include <cstdint>

namespace usbpanel {

// `target` is one of Highway's HWY_* target bits. On x86 the CPU (and, for the vector registers,
// the OS) must offer every feature Highway turns on for it; elsewhere only the baseline the
// program was built for counts.
bool cpuRunsTarget(std::int64_t target);

}  // namespace usbpanel
