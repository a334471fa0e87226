// SPDX-License-Identifier: MIT
#pragma once
// Choosing from a table of Highway's built targets: its rows come from built_target_rows.inc, best
// first, with the baseline, which every CPU that starts the program runs, last.

#include <cstddef>

#include <hwy/detect_targets.h>

#include "picture/simd_targets.h"

static_assert((HWY_TARGETS & ~(HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_STATIC_TARGET)) == 0,
              "every target Highway builds needs its row in built_target_rows.inc and its check in cpuRunsTarget");

namespace usbpanel {

// The first row whose target this CPU runs; `Built` has a `target` member holding its HWY_* bit.
template <class Built, std::size_t N>
const Built& firstRunnableTarget(const Built (&built)[N]) {
  for (const Built& row : built) {
    if (cpuRunsTarget(row.target)) return row;
  }
  return built[N - 1];
}

}  // namespace usbpanel
