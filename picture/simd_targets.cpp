// SPDX-License-Identifier: MIT
#include "picture/simd_targets.h"

#include <hwy/detect_targets.h>

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace usbpanel {
namespace {

#if HWY_ARCH_X86
// Clang 14 cannot name these two in __builtin_cpu_supports. F16C works on the vector registers,
// whose saving by the OS the "avx" check beside it covers.
bool hasF16c() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0;
}

bool hasLzcnt() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & bit_LZCNT) != 0;
}

// Each group as its target's compile flags in Highway's set_macros-inl.h name it, each including
// the one below.
bool runsSsse3() {
  return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3");
}

bool runsSse4() {
  return runsSsse3() && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
         __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
}

bool runsAvx2() {
  return runsSse4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
         hasF16c() && hasLzcnt();
}

bool runsAvx3() {
  return runsAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
#endif

}  // namespace

bool cpuRunsTarget(std::int64_t target) {
  if (target == HWY_STATIC_TARGET) return true;
#if HWY_ARCH_X86
  __builtin_cpu_init();
  switch (target) {
    case HWY_AVX3: return runsAvx3();
    case HWY_AVX2: return runsAvx2();
    case HWY_SSE4: return runsSse4();
    case HWY_SSSE3: return runsSsse3();
    default: break;
  }
#endif
  return false;
}

}  // namespace usbpanel
