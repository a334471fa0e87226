// SPDX-License-Identifier: MIT
#include "picture/simd_targets.h"

#include <hwy/detect_targets.h>

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace usbpanel {
namespace {

#if HWY_ARCH_X86
// The CPU's answers, asked once: under a hypervisor every CPUID traps (several microseconds each),
// and __builtin_cpu_supports would link in libgcc's start-up probe besides (13 CPUIDs in its code).
struct X86Features {
  unsigned leaf1c = 0, leaf1d = 0, leaf7b = 0, extended1c = 0;
  unsigned long long xcr0 = 0;  // the register state the OS saves
};

X86Features readFeatures() {
  X86Features f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
  if (maxLeaf >= 1) {
    __cpuid(1, a, b, f.leaf1c, f.leaf1d);
  }
  if (maxLeaf >= 7) {
    __cpuid_count(7, 0, a, f.leaf7b, c, d);
  }
  // Every 64-bit x86 CPU has leaf 0x80000001 (its long-mode bit is there): one trap fewer.
  if (HWY_ARCH_X86_64 || __get_cpuid_max(0x80000000, nullptr) >= 0x80000001) {
    __cpuid(0x80000001, a, b, f.extended1c, d);
  }
  if ((f.leaf1c & bit_OSXSAVE) != 0) {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    f.xcr0 = (static_cast<unsigned long long>(high) << 32) | low;
  }
  return f;
}

const X86Features& features() {
  static const X86Features read = readFeatures();
  return read;
}

bool all(unsigned word, unsigned bits) { return (word & bits) == bits; }

// Each group as its target's compile flags in Highway's set_macros-inl.h name it, each including
// the one below.
bool runsSsse3() {
  const X86Features& f = features();
  return all(f.leaf1d, bit_SSE2) && all(f.leaf1c, bit_SSE3 | bit_SSSE3);
}

bool runsSse4() {
  return runsSsse3() && all(features().leaf1c, bit_SSE4_1 | bit_SSE4_2 | bit_PCLMUL | bit_AES);
}

// AVX needs the OS to save the SSE and AVX halves of the registers (XCR0 bits 1 and 2).
bool runsAvx2() {
  const X86Features& f = features();
  return runsSse4() && all(f.leaf1c, bit_AVX | bit_FMA | bit_F16C) && (f.xcr0 & 0x6) == 0x6 &&
         all(f.leaf7b, bit_AVX2 | bit_BMI | bit_BMI2) && all(f.extended1c, bit_LZCNT);
}

// AVX-512 needs the opmask and the upper registers saved as well (XCR0 bits 5, 6 and 7).
bool runsAvx3() {
  const X86Features& f = features();
  return runsAvx2() && (f.xcr0 & 0xe0) == 0xe0 &&
         all(f.leaf7b, bit_AVX512F | bit_AVX512VL | bit_AVX512DQ | bit_AVX512BW);
}
#endif

}  // namespace

bool cpuRunsTarget(std::int64_t target) {
  if (target == HWY_STATIC_TARGET) return true;
#if HWY_ARCH_X86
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
