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

#include "picture/pixel_encoder.h"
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

struct X86Group {
  const char* name;
  std::int64_t target;
  std::vector<std::string> features;  // the kernel's names: pni is SSE3, abm brings LZCNT
};

// Highway's x86 target groups, best first, each with every feature of the one below.
std::vector<X86Group> x86Groups() {
  std::vector<X86Group> groups{{"SSSE3", HWY_SSSE3, {"sse2", "pni", "ssse3"}}};
  const auto above = [&](const char* name, std::int64_t target, std::vector<std::string> more) {
    std::vector<std::string> features = groups.back().features;
    features.insert(features.end(), more.begin(), more.end());
    groups.push_back({name, target, features});
  };
  above("SSE4", HWY_SSE4, {"sse4_1", "sse4_2", "pclmulqdq", "aes"});
  above("AVX2", HWY_AVX2, {"avx", "avx2", "bmi1", "bmi2", "fma", "f16c", "abm"});
  above("AVX3", HWY_AVX3, {"avx512f", "avx512vl", "avx512dq", "avx512bw"});
  return {groups.rbegin(), groups.rend()};
}

std::string missingFeatures(const X86Group& group, const std::set<std::string>& flags) {
  std::string missing;
  for (const std::string& feature : group.features) {
    if (flags.count(feature) == 0) missing += " " + feature;
  }
  return missing;
}

TEST(SimdTargets, EachX86GroupRunsExactlyWhenTheKernelListsAllItsFeatures) {
  if (!HWY_ARCH_X86) GTEST_SKIP() << "the groups checked here are x86's";
  const std::set<std::string> flags = kernelCpuFlags();
  if (flags.empty()) GTEST_SKIP() << "/proc/cpuinfo has no flags line";

  for (const X86Group& group : x86Groups()) {
    const std::string missing = missingFeatures(group, flags);
    std::cout << "[ group    ] " << group.name << (missing.empty() ? " runs" : " lacks" + missing) << "\n";
    EXPECT_EQ(cpuRunsTarget(group.target), missing.empty())
        << group.name << ", not in the kernel's flags:" << (missing.empty() ? " none" : missing);
  }
}

// The bytes are the same whichever code runs, so only this shows a dispatch stuck on a lesser target.
TEST(SimdTargets, ThePixelEncoderRunsTheBestBuiltTargetTheKernelListsEveryFeatureOf) {
  std::int64_t expected = HWY_STATIC_TARGET;
  if (HWY_ARCH_X86) {
    const std::set<std::string> flags = kernelCpuFlags();
    if (flags.empty()) GTEST_SKIP() << "/proc/cpuinfo has no flags line";
    for (const X86Group& group : x86Groups()) {
      if ((HWY_TARGETS & group.target) != 0 && missingFeatures(group, flags).empty()) {
        expected = group.target;
        break;
      }
    }
  }
  EXPECT_EQ(hwy::TargetName(chosenPixelEncoderTarget()), std::string(hwy::TargetName(expected)));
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
