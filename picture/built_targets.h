// SPDX-License-Identifier: MIT
#pragma once
// Choosing from a table of Highway's built targets: its rows come from built_target_rows.inc, best
// first, with the baseline, which every CPU that starts the program runs, last.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <hwy/detect_targets.h>

#include "picture/simd_targets.h"

static_assert((HWY_TARGETS & ~(HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_STATIC_TARGET)) == 0,
              "every target Highway builds needs its row in built_target_rows.inc and its check in cpuRunsTarget");

namespace usbpanel {

// A row of such a table: a target's HWY_* bit and its code, a struct of the file's function pointers.
template <class Code>
struct BuiltTarget {
  std::int64_t target;
  Code code;
};

// The first row whose target this CPU runs.
template <class Code, std::size_t N>
const BuiltTarget<Code>& firstRunnableTarget(const BuiltTarget<Code> (&built)[N]) {
  for (const BuiltTarget<Code>& row : built) {
    if (cpuRunsTarget(row.target)) return row;
  }
  return built[N - 1];
}

// Every row whose target this CPU runs, best first.
template <class Code, std::size_t N>
std::vector<const BuiltTarget<Code>*> runnableTargets(const BuiltTarget<Code> (&built)[N]) {
  std::vector<const BuiltTarget<Code>*> rows;
  for (const BuiltTarget<Code>& row : built) {
    if (cpuRunsTarget(row.target)) rows.push_back(&row);
  }
  return rows;
}

}  // namespace usbpanel
