// SPDX-License-Identifier: MIT
// CPU used over a stretch of wall time by an idle linked worker (status reads every 200 ms) and by
// a discovery that searches every 500 ms and finds nothing. Usage: idle_cpu [SECONDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "link/discovery.h"
#include "link/virtual/virtual_backend.h"

namespace usbpanel::link {
namespace {

// Prints the CPU time of two idle link states as a share of one core. One sink takes both the
// link's reports and the window's calls and drops them, so no display work is counted. Each case
// receives a deadline and builds its own back end, shared state and discovery, whose setup and
// teardown count too. The cases must run one after the other, because the CPU clock covers the
// whole process.
struct Silent final : LinkReports, LinkWindow {
  void showProgress(int) override {}
  void adoptSettings(DisplaySettings, std::uint64_t) override {}
  void frameSent(FrameId) override {}
  void linkEnded() override {}
  void showLinkUp() override {}
  void showLinkDown() override {}
};

// User plus system time of all threads, so a worker thread's share is included.
double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <typename Work>
void measure(const char* what, std::chrono::seconds span, Work work) {
  const double before = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  work(start + span);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Divides by the time really taken, not the span asked for, so an overrun does not distort the
  // share: 0.03 s of CPU over 30 s prints 0.100%.
  std::printf("%-40s %6.3f%% of one core over %.1f s\n", what, 100.0 * (cpuSeconds() - before) / wall, wall);
}

}  // namespace
}  // namespace usbpanel::link

int main(int argc, char** argv) {
  using namespace usbpanel::link;
  // The span applies to each case, so the default run takes about a minute.
  const std::chrono::seconds span(argc > 1 ? std::atoi(argv[1]) : 30);
  Silent silent;

  measure("idle linked worker (virtual panel)", span, [&](auto until) {
    VirtualBackend backend;
    backend.addPanel();
    LinkShared shared;
    Discovery discovery(shared, backend, silent, silent);
    // The only tick of this case, so it alone has to bring up the link; this thread then sleeps
    // and adds next to nothing.
    discovery.tick();
    std::this_thread::sleep_until(until);
    discovery.close();
  });

  measure("searching discovery (nothing attached)", span, [&](auto until) {
    VirtualBackend backend;
    LinkShared shared;
    Discovery discovery(shared, backend, silent, silent);
    // The deadline is checked only between ticks, so the last pause may run past it.
    while (std::chrono::steady_clock::now() < until) {
      discovery.tick();
      std::this_thread::sleep_for(kDiscoveryPeriod);
    }
  });
  return 0;
}
