// SPDX-License-Identifier: MIT
#pragma once
// The soak cycle's state and steps, declared once for the files that define them: the fault's arming
// and aim, and the links, the rediscovery and the judgement.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "link/Unit2.h"
#include "link/discovery.h"
#include "link/protocol.h"
#include "link/virtual/virtual_backend.h"
#include "link/virtual/virtual_endpoint.h"
#include "soak/soak_aim.h"
#include "soak/soak_cycle.h"
#include "soak/soak_random.h"
#include "soak/soak_reports.h"
#include "support/paced_clock.h"

namespace usbpanel::soak {

constexpr std::uint8_t kOut = link::kVirtualPanelOutEndpoint;
constexpr std::uint8_t kIn = link::kVirtualPanelInEndpoint;

class QuietWindow final : public link::LinkWindow {
 public:
  void showLinkUp() override {}
  void showLinkDown() override {}
};

class Cycle {
 public:
  Cycle(Fault fault, std::uint64_t seed, const std::string& label) : fault_(fault), rng_(seed), label_(label) {}
  CycleOutcome run() {
    steps();
    judge();
    return outcome_;
  }

 private:
  void steps();
  // What the reports and the panels saw, whichever step the cycle stopped at.
  void judge();
  void fail(const std::string& what) {
    if (outcome_.passed) outcome_.failure = what;
    outcome_.passed = false;
  }
  // Sets up the fault before the link comes up, and what it aims at; what must happen during the
  // stream goes into the panel's observer, counted in transfers that brought pixels.
  void armFault(const Frame& frame);
  void aimAtATransfer(const Frame& frame);
  bool linkUp(const char* what);
  bool endedLink();
  // After the faulted link: the panel back on the bus, as the fault has it, and linked again.
  bool rediscover();

  const Fault fault_;
  std::mt19937_64 rng_;
  const std::string label_;
  CycleOutcome outcome_;

  // Time-outs and transfers cost no real time; an idle link's status pauses a sliver, not to spin.
  testing::PacedClock clock_{std::chrono::microseconds(20), link::kStatusPause};
  link::VirtualBackend backend_{clock_};
  link::VirtualDevice* panel_ = nullptr;
  link::VirtualDevice* other_ = nullptr;  // the second panel, for twoPanels
  link::LinkShared shared_;
  QuietWindow window_;
  SoakReports reports_{shared_, clock_};
  std::atomic<int> pixelTransfers_{0};
  int actAfter_ = 0;  // pixel transfers after which the observer acts; 0: never
  std::function<void()> action_;
  std::atomic<bool> actedMidStream_{false};
  std::optional<Frame> second_;
  std::jthread unplugger_;
  std::atomic<bool> armed_{false};  // the fault is set up: all that is left is the link's to do
  std::optional<Aim> aim_;          // what the fault aims at, among the first panel's transfers
  bool mustEnd_ = false;            // the fault must end the link
  bool ownCheckPending_ = false;  // the fault fired only once the cycle itself has seen the rest of it
  // Last, so that it goes first: its close stops the worker before anything the worker uses goes.
  link::Discovery discovery_{shared_, backend_, window_, reports_, clock_};
};

}  // namespace usbpanel::soak
