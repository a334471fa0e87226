// SPDX-License-Identifier: MIT
// link_soak --cycles N --seed S [--cycle K]: random fault cycles over the real Discovery and link
// worker and the virtual panel, on a manual clock. One line per fault kind, with how often the
// fault took effect on what it aimed at, then "N passed, F failed"; exits 1 on any failure or a
// fault kind that never fired, 2 on a hang. --cycle K runs cycle K of the seed alone, to replay it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "soak/soak_cycle.h"

namespace {

using usbpanel::soak::CycleOutcome;
using usbpanel::soak::Fault;
using usbpanel::soak::kFaultCount;

struct Tally {
  int cycles = 0;
  int failed = 0;
  int links = 0;
  int downloadsDone = 0;
  int newDevices = 0;
  int fired = 0;
};

std::uint64_t cycleSeed(std::uint64_t seed, std::uint64_t cycle) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(cycle), static_cast<std::uint32_t>(cycle >> 32)};
  std::mt19937_64 mix(sequence);
  return mix();
}

std::optional<std::uint64_t> number(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') return std::nullopt;
  return value;
}

int usage() {
  std::fprintf(stderr, "usage: link_soak --cycles N --seed S [--cycle K]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::uint64_t> cycles;
  std::optional<std::uint64_t> seed;
  std::optional<std::uint64_t> only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const std::optional<std::uint64_t> value = number(argv[i + 1]);
    if (!value) return usage();
    if (option == "--cycles") cycles = value;
    else if (option == "--seed") seed = value;
    else if (option == "--cycle") only = value;
    else return usage();
  }
  if (argc % 2 == 0 || !seed || (!cycles && !only)) return usage();

  std::array<Tally, kFaultCount> tallies{};
  const std::uint64_t first = only.value_or(0);
  const std::uint64_t end = only ? *only + 1 : *cycles;
  int shown = 0;
  for (std::uint64_t cycle = first; cycle < end; ++cycle) {
    const std::uint64_t mixed = cycleSeed(*seed, cycle);
    const auto fault = static_cast<Fault>(mixed % kFaultCount);
    const std::string label = "cycle " + std::to_string(cycle) + " (" + usbpanel::soak::faultName(fault) + ")";
    const CycleOutcome outcome = usbpanel::soak::runCycle(fault, mixed, label);
    Tally& tally = tallies[static_cast<std::size_t>(fault)];
    ++tally.cycles;
    tally.links += outcome.links;
    tally.downloadsDone += outcome.downloadsDone;
    tally.newDevices += outcome.newDevice ? 1 : 0;
    tally.fired += outcome.fired ? 1 : 0;
    if (!outcome.passed) {
      ++tally.failed;
      if (++shown <= 20) std::fprintf(stderr, "%s: %s\n", label.c_str(), outcome.failure.c_str());
    }
  }

  int passed = 0;
  int failed = 0;
  bool unfired = false;
  for (std::size_t kind = 0; kind < kFaultCount; ++kind) {
    const Tally& t = tallies[kind];
    const auto fault = static_cast<Fault>(kind);
    // A fault that never took effect proved nothing: the run fails.
    char fired[16] = "      -";
    if (fault != Fault::none) std::snprintf(fired, sizeof fired, "%7d", t.fired);
    std::printf("%-28s %7d cycles %7d passed %5d failed %s fired %7d links %7d downloads done",
                usbpanel::soak::kFaultNames[kind], t.cycles, t.cycles - t.failed, t.failed, fired, t.links,
                t.downloadsDone);
    if (usbpanel::soak::unplugs(fault) && fault != Fault::twoPanels) {
      std::printf(" (%d replugged as a new device)", t.newDevices);
    }
    if (fault != Fault::none && t.cycles > 0 && t.fired == 0) {
      std::printf(" NEVER FIRED");
      unfired = true;
    }
    std::printf("\n");
    passed += t.cycles - t.failed;
    failed += t.failed;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  if (unfired) std::printf("a fault kind never fired\n");
  return failed == 0 && !unfired ? 0 : 1;
}
