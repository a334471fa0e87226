// SPDX-License-Identifier: MIT
#include "soak/soak_cycle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "link/Unit2.h"
#include "link/discovery.h"
#include "link/protocol.h"
#include "link/virtual/virtual_backend.h"
#include "link/virtual/virtual_endpoint.h"
#include "soak/soak_reports.h"
#include "support/paced_clock.h"
#include "support/chunk_plan.h"

namespace usbpanel::soak {
namespace {

using namespace std::chrono_literals;

// Real time, for a link that should take milliseconds; only a hang runs it out.
constexpr auto kRealLimit = 60s;
// The longest a link may go on after its last transfer started: one time-out, the status pause and
// the wait's granularity.
constexpr auto kLinkEndBound = link::kTransferTimeout + link::kStatusPause + link::VirtualEndpoint::kWaitSlice + 1ms;
// Clock time from the fault's arming by which a link that it must end has ended: far beyond a frame
// at full speed, the latest planned unplug and a time-out. Counted on the clock, which only the
// link moves, from when this thread sees the fault armed, so that a loaded machine cannot trip it.
constexpr auto kFaultedLinkLimit = 30s;

class QuietWindow final : public link::LinkWindow {
 public:
  void showLinkUp() override {}
  void showLinkDown() override {}
};

void waitOrExit(const std::function<bool()>& done, const std::string& label, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + kRealLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "%s: hang: %s\n", label.c_str(), what);
      std::fflush(stderr);
      std::_Exit(2);
    }
    std::this_thread::sleep_for(20us);
  }
}

struct Frame {
  EncodedFrame encoded;
  PicturePlacement placement;
};

// A whole-panel frame or a small picture anywhere, hanging off the edges or not, of random words.
Frame randomFrame(std::mt19937_64& rng) {
  Frame frame;
  if (rng() % 3 == 0) {
    frame.placement = {0, 0, 800, 480, 0};
  } else {
    frame.placement = {static_cast<std::uint16_t>(rng() % 801), static_cast<std::uint16_t>(rng() % 481),
                       static_cast<std::uint16_t>(1 + rng() % 800), static_cast<std::uint16_t>(1 + rng() % 480), 0};
  }
  EncodedFrame& encoded = frame.encoded;
  encoded.byteCount = std::uint32_t{frame.placement.width} * frame.placement.height * 2;
  encoded.bytes.assign(kPanelPixels * 2, 0);
  // Any bytes will do, in any order: whole random numbers are copied in as they lie in memory.
  for (std::uint32_t i = 0; i < encoded.byteCount; i += 8) {
    const std::uint64_t random = rng();
    std::memcpy(&encoded.bytes[i], &random, std::min<std::uint32_t>(8, encoded.byteCount - i));
  }
  encoded.placement = frame.placement;
  return frame;
}

DisplaySettings randomSettings(std::mt19937_64& rng) {
  const std::uint64_t bits = rng();
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16)};
}

link::VirtualLinkSpeed randomSpeed(std::mt19937_64& rng) {
  constexpr link::VirtualLinkSpeed speeds[] = {link::VirtualLinkSpeed::instant, link::VirtualLinkSpeed::high,
                                               link::VirtualLinkSpeed::full};
  return speeds[rng() % std::size(speeds)];
}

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
  // Sets up the fault before the link comes up; what must happen during the stream goes into the
  // panel's observer, counted in transfers that brought pixels.
  void armFault(const Frame& frame);
  bool linkUp(const char* what);
  bool endedLink();

  const Fault fault_;
  std::mt19937_64 rng_;
  const std::string label_;
  CycleOutcome outcome_;

  // Time-outs and transfers cost no real time; an idle link's status pauses a sliver, not to spin.
  testing::PacedClock clock_{std::chrono::microseconds(20), link::kStatusPause};
  link::VirtualBackend backend_{clock_};
  link::VirtualDevice* panel_ = nullptr;
  link::LinkShared shared_;
  QuietWindow window_;
  SoakReports reports_{shared_, clock_};
  std::atomic<int> pixelTransfers_{0};
  int actAfter_ = 0;  // pixel transfers after which the observer acts; 0: never
  std::function<void()> action_;
  std::optional<Frame> second_;
  std::jthread unplugger_;
  std::atomic<bool> armed_{false};  // the fault is set up: all that is left is the link's to do
  // Last, so that it goes first: its close stops the worker before anything the worker uses goes.
  link::Discovery discovery_{shared_, backend_, window_, reports_, clock_};
};

void Cycle::armFault(const Frame& frame) {
  const std::vector<std::uint32_t> chunks = testing::chunkPlan(frame.encoded.byteCount);
  const auto withPixels = static_cast<int>(chunks.back() == 0 ? chunks.size() - 1 : chunks.size());
  // The chunk the fault hits, from 1; transfer numbers are the probe 1, the command 2, chunk c 2 + c.
  const int chunk = 1 + static_cast<int>(rng_() % static_cast<std::uint64_t>(withPixels));
  const std::uint64_t number = 2 + static_cast<std::uint64_t>(chunk);
  actAfter_ = chunk;
  switch (fault_) {
    case Fault::none: actAfter_ = 0; break;
    case Fault::chunkFails: panel_->failTransfer(number); break;
    case Fault::chunkTimesOut: panel_->neverCompleteTransfer(number); break;
    case Fault::chunkIsShort:
      panel_->shortenTransfer(number, rng_() % chunks[static_cast<std::size_t>(chunk - 1)]);
      break;
    case Fault::unplugAtChunk: panel_->unplugAtTransfer(number); break;
    case Fault::unplugFromWorker: action_ = [this] { panel_->unplug(); }; break;
    case Fault::unplugFromAnotherThread: break;
    case Fault::unplugAfterDelay: break;  // counted from the link-up
    case Fault::shortStatusReads: panel_->shortStatusReads(rng_() % link::kVirtualStatusBytes); break;
    case Fault::stalledStatusReads:
      if (rng_() % 2 == 0) {
        panel_->stallStatusReads();
      } else {
        action_ = [this] { panel_->stallStatusReads(); };
      }
      break;
    case Fault::secondDownload:
      second_ = randomFrame(rng_);
      action_ = [this] { reports_.handOverPicture(second_->encoded, second_->placement); };
      break;
    case Fault::stepMidStream: {
      const DisplaySettings step = randomSettings(rng_);
      action_ = [this, step] { reports_.handOverStep(step); };
      break;
    }
  }
  if (action_) {
    panel_->panel().setObserver([this] {
      if (++pixelTransfers_ == actAfter_) action_();
    });
  }
}

bool Cycle::linkUp(const char* what) {
  const int opensBefore = panel_->openCount();
  discovery_.tick();
  ++outcome_.links;
  // Linked, or already ending: a fault at the first chunk may end the link before this looks.
  const link::DiscoveryState::Phase phase = discovery_.state().phase;
  const bool found = phase == link::DiscoveryState::Phase::linked || phase == link::DiscoveryState::Phase::ending;
  if (found && panel_->openCount() == opensBefore + 1) return true;
  fail(what);
  return false;
}

bool Cycle::endedLink() {
  std::optional<Clock::TimePoint> armedAt;
  waitOrExit(
      [&] {
        if (reports_.ended()) return true;
        if (!armed_) return false;
        if (!armedAt) armedAt = clock_.now();
        return clock_.now() - *armedAt > kFaultedLinkLimit;
      },
      label_, "the link neither ended nor went on");
  if (!reports_.ended()) {
    fail("the link went on after the fault");
    discovery_.close();
    waitOrExit([this] { return reports_.ended(); }, label_, "the link did not end on close");
    return false;
  }
  const std::vector<link::TransferRecord> transfers = panel_->panel().transfers();
  const Clock::TimePoint end = reports_.endedAt();
  if (!transfers.empty() && panel_->sinceOrigin(end) - transfers.back().startedAt > kLinkEndBound) {
    fail("the link went on for longer than a time-out after its last transfer started");
  }
  discovery_.endOfLink();
  if (discovery_.state().phase != link::DiscoveryState::Phase::searching) {
    fail("the link ended but the panel still counts as connected");
  }
  return true;
}

void Cycle::steps() {
  panel_ = &backend_.addPanel(randomSpeed(rng_));
  const Frame first = randomFrame(rng_);
  armFault(first);

  // Transfer-numbered faults need the download waiting at link-up; the others take either.
  const bool numbered = fault_ == Fault::chunkFails || fault_ == Fault::chunkTimesOut ||
                        fault_ == Fault::chunkIsShort || fault_ == Fault::unplugAtChunk;
  const bool waiting = numbered || rng_() % 2 == 0;
  const bool withStep = rng_() % 4 == 0;
  const bool pictureToo = fault_ != Fault::none || rng_() % 4 != 0;
  const DisplaySettings step = randomSettings(rng_);
  reports_.beginLink(panel_->panel());
  const auto handOver = [&] {
    if (pictureToo) reports_.handOverPicture(first.encoded, first.placement);
    if (withStep || !pictureToo) reports_.handOverStep(step);
  };
  if (waiting) handOver();
  if (!linkUp("the panel was not found at the start")) return;
  if (!waiting) handOver();
  if (fault_ == Fault::unplugAfterDelay) panel_->unplugAfter(std::chrono::milliseconds(rng_() % 800));
  if (fault_ == Fault::unplugFromAnotherThread) {
    const auto delay = std::chrono::microseconds(rng_() % 3000);
    unplugger_ = std::jthread([this, delay] {
      std::this_thread::sleep_for(delay);
      panel_->unplug();
      armed_ = true;
    });
  } else {
    armed_ = true;
  }

  if (endsLink(fault_)) {
    if (!endedLink()) return;
    if (unplugger_.joinable()) unplugger_.join();
    panel_->panel().setObserver(nullptr);
    if (unplugs(fault_)) {
      if (panel_->attached()) fail("the panel was never unplugged");
      if (rng_() % 2 == 0) {
        panel_ = &backend_.addPanel(randomSpeed(rng_));
        outcome_.newDevice = true;
      } else {
        panel_->replug();
      }
    }
    panel_->clearFaults();
    reports_.beginLink(panel_->panel());
    if (!linkUp("the panel was not found again")) return;
  } else {
    waitOrExit([this] { return reports_.allDone(); }, label_, "the download was never reported done");
    panel_->panel().setObserver(nullptr);
    panel_->clearFaults();
  }

  // The link that follows carries a download whole.
  const Frame next = randomFrame(rng_);
  reports_.handOverPicture(next.encoded, next.placement);
  waitOrExit([this] { return reports_.allDone(); }, label_, "the download after the fault was never reported done");
  discovery_.close();
  waitOrExit([this] { return reports_.ended(); }, label_, "the link did not end on close");
}

void Cycle::judge() {
  if (const auto failure = reports_.failure()) fail(*failure);
  for (std::size_t i = 0; i < backend_.devicesAdded(); ++i) {
    if (const std::uint64_t errors = backend_.device(i).panel().protocolErrors(); errors > 0) {
      fail("the panel took " + std::to_string(errors) + " transfers it could not place");
    }
  }
  outcome_.downloadsDone = reports_.downloadsDone();
}

}  // namespace

CycleOutcome runCycle(Fault fault, std::uint64_t seed, const std::string& label) {
  Cycle cycle(fault, seed, label);
  return cycle.run();
}

}  // namespace usbpanel::soak
