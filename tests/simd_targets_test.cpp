// SPDX-License-Identifier: MIT
// The choice of instruction sets: on x86 each of Highway's target groups runs exactly when the
// kernel reports every feature its code is built with, and nothing it does not check ever runs.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "picture/simd_targets.h"

namespace usbpanel {
namespace {

// The "flags" line of /proc/cpuinfo: the kernel lists the vector features only where it also
// saves their registers, the same condition the program's own check must meet.
std::set<std::string> kernelCpuFlags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string word; words >> word;) flags.insert(word);
    return flags;
  }
  return {};
}

TEST(SimdTargets, EachX86GroupRunsExactlyWhenTheKernelListsAllItsFeatures) {
  if (!HWY_ARCH_X86) GTEST_SKIP() << "the groups checked here are x86's";
  const std::set<std::string> flags = kernelCpuFlags();
  if (flags.empty()) GTEST_SKIP() << "/proc/cpuinfo has no flags line";

  // The kernel's names: pni is SSE3, abm brings LZCNT.
  const std::vector<std::string> ssse3 = {"sse2", "pni", "ssse3"};
  std::vector<std::string> sse4 = ssse3;
  sse4.insert(sse4.end(), {"sse4_1", "sse4_2", "pclmulqdq", "aes"});
  std::vector<std::string> avx2 = sse4;
  avx2.insert(avx2.end(), {"avx", "avx2", "bmi1", "bmi2", "fma", "f16c", "abm"});
  std::vector<std::string> avx3 = avx2;
  avx3.insert(avx3.end(), {"avx512f", "avx512vl", "avx512dq", "avx512bw"});
  const struct {
    const char* name;
    std::int64_t target;
    const std::vector<std::string>& features;
  } groups[] = {{"SSSE3", HWY_SSSE3, ssse3}, {"SSE4", HWY_SSE4, sse4}, {"AVX2", HWY_AVX2, avx2}, {"AVX3", HWY_AVX3, avx3}};

  for (const auto& group : groups) {
    std::string missing;
    for (const std::string& feature : group.features) {
      if (flags.count(feature) == 0) missing += " " + feature;
    }
    std::cout << "[ group    ] " << group.name << (missing.empty() ? " runs" : " lacks" + missing) << "\n";
    EXPECT_EQ(cpuRunsTarget(group.target), missing.empty())
        << group.name << ", not in the kernel's flags:" << (missing.empty() ? " none" : missing);
  }
}

TEST(SimdTargets, TheBaselineAlwaysRunsAndTargetsWithoutACheckNever) {
  EXPECT_TRUE(cpuRunsTarget(HWY_STATIC_TARGET));
  // Their extra features are not looked for, so even a CPU that has them must not get them.
  for (const std::int64_t target : {HWY_AVX3_DL, HWY_NEON, HWY_SVE, HWY_SVE2, HWY_PPC8, HWY_RVV, HWY_WASM}) {
    if (target == HWY_STATIC_TARGET) continue;
    EXPECT_FALSE(cpuRunsTarget(target)) << hwy::TargetName(target);
  }
  if (!HWY_ARCH_X86) {
    for (const std::int64_t target : {HWY_AVX3, HWY_AVX2, HWY_SSE4, HWY_SSSE3}) {
      EXPECT_FALSE(cpuRunsTarget(target)) << hwy::TargetName(target);
    }
  }
}

}  // namespace
}  // namespace usbpanel
