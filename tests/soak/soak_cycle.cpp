// SPDX-License-Identifier: MIT
#include "soak/soak_cycle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "soak/soak_aim.h"
#include "soak/soak_random.h"
#include "soak/soak_reports.h"
#include "support/paced_clock.h"
#include "support/chunk_plan.h"

namespace usbpanel::soak {
namespace {

using namespace std::chrono_literals;
using link::FaultEffect;
using link::ProtocolRule;

// Real time, for a link that should take milliseconds; only a hang runs it out.
constexpr auto kRealLimit = 60s;
// The longest a link may go on after its last transfer started: one time-out, the status pause and
// the wait's granularity.
constexpr auto kLinkEndBound = link::kTransferTimeout + link::kStatusPause + link::VirtualEndpoint::kWaitSlice + 1ms;
// Clock time from the fault's arming by which a link that it must end has ended: far beyond a frame
// at full speed, the latest planned unplug and a time-out. Counted on the clock, which only the
// link moves, from when this thread sees the fault armed, so that a loaded machine cannot trip it.
constexpr auto kFaultedLinkLimit = 30s;
constexpr std::uint8_t kOut = link::kVirtualPanelOutEndpoint;
constexpr std::uint8_t kIn = link::kVirtualPanelInEndpoint;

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

// Transfer numbers of the first link: the probe 1, the picture command 2, chunk c 2 + c.
void Cycle::aimAtATransfer(const Frame& frame) {
  std::vector<Aim::Transfer> transfers = {{1, link::kVirtualProbeBytes}, {2, link::kVirtualCommandBytes}};
  const std::vector<std::uint32_t> chunks = testing::chunkPlan(frame.encoded.byteCount);
  for (std::size_t c = 0; c < chunks.size(); ++c) transfers.push_back({3 + c, chunks[c]});
  Aim aim;
  aim.endpoint = kOut;
  if (fault_ == Fault::slowTransfers) {
    aim.effect = FaultEffect::slow;
    for (const Aim::Transfer& t : transfers) {
      if (rng_() % 2 == 0) aim.transfers.push_back(t);
    }
    if (aim.transfers.empty()) aim.transfers.push_back(transfers[rng_() % transfers.size()]);
    for (const Aim::Transfer& t : aim.transfers) {
      panel_->slowTransfer(t.number, std::chrono::milliseconds(1000 + rng_() % 1000));
    }
    aim_ = aim;
    return;
  }
  // A short transfer needs bytes to leave out: the empty last transfer is no target for it.
  if (fault_ == Fault::transferIsShort && transfers.back().length == 0) transfers.pop_back();
  const Aim::Transfer target = transfers[rng_() % transfers.size()];
  aim.transfers = {target};
  const std::size_t moved = rng_() % 2 == 0 ? 0 : rng_() % (target.length + 1);
  switch (fault_) {
    case Fault::transferFails:
      aim.effect = FaultEffect::fails;
      panel_->failTransfer(target.number, moved);
      break;
    case Fault::transferTimesOut:
      aim.effect = FaultEffect::timesOut;
      panel_->neverCompleteTransfer(target.number, moved);
      break;
    case Fault::transferIsShort:
      aim.effect = FaultEffect::shortOut;
      // Not 1 byte nor 64: those would be a probe or a command to the panel, no breach it could see.
      panel_->shortenTransfer(target.number, [&] {
        const std::size_t left = rng_() % target.length;
        return left == link::kVirtualProbeBytes || left == link::kVirtualCommandBytes ? 0 : left;
      }());
      break;
    case Fault::transferStalls:
      aim.effect = FaultEffect::stall;
      panel_->stallTransfer(target.number);
      break;
    case Fault::transferCompletesLate:
      aim.effect = FaultEffect::late;
      panel_->completeLate(target.number);
      break;
    default:
      aim.effect = FaultEffect::unplugged;
      aim.firstOnly = true;
      panel_->unplugAtTransfer(target.number);
      break;
  }
  // The probe's failure is let go by design; a late completion is a completion.
  mustEnd_ = fault_ == Fault::unplugAtTransfer || (target.number != 1 && fault_ != Fault::transferCompletesLate);
  aim_ = aim;
}

void Cycle::armFault(const Frame& frame) {
  const std::vector<std::uint32_t> chunks = testing::chunkPlan(frame.encoded.byteCount);
  const auto withPixels = static_cast<int>(chunks.back() == 0 ? chunks.size() - 1 : chunks.size());
  // A pixel transfer to act after; before the stream's last transfer for what must fall mid-stream.
  const bool midStream = fault_ == Fault::secondDownload || fault_ == Fault::stepMidStream;
  actAfter_ = 1 + static_cast<int>(rng_() % static_cast<std::uint64_t>(midStream ? chunks.size() - 1 : withPixels));
  const auto unplugFromWorker = [this] {
    action_ = [this] { panel_->unplug(); };
    aim_ = Aim{FaultEffect::unplugged, {}, std::nullopt, true};
    mustEnd_ = true;
  };
  const auto statusAim = [this](FaultEffect effect, bool ends) {
    aim_ = Aim{effect, {}, kIn, false};
    mustEnd_ = ends;
  };
  switch (fault_) {
    case Fault::none: break;
    case Fault::transferFails:
    case Fault::transferTimesOut:
    case Fault::transferIsShort:
    case Fault::transferStalls:
    case Fault::transferCompletesLate:
    case Fault::unplugAtTransfer:
    case Fault::slowTransfers: aimAtATransfer(frame); break;
    case Fault::unplugFromWorker: unplugFromWorker(); break;
    case Fault::unplugFromAnotherThread:
    case Fault::unplugAfterDelay:  // both started once the link is up
      aim_ = Aim{FaultEffect::unplugged, {}, std::nullopt, true};
      mustEnd_ = true;
      break;
    case Fault::haltedAtLinkStart: {
      const std::uint64_t which = rng_() % 3;
      if (which != 1) panel_->haltEndpoint(kOut);
      if (which != 0) panel_->haltEndpoint(kIn);
      // Cleared before the link's first transfer, not by the stall of one.
      aim_ = Aim{FaultEffect::haltCleared, {{0, 0}}, std::nullopt, false};
      break;
    }
    case Fault::shortStatusReads:
      panel_->shortStatusReads(rng_() % link::kVirtualStatusBytes);
      statusAim(FaultEffect::statusShort, false);
      break;
    case Fault::stalledStatusReads:
      if (rng_() % 2 == 0) {
        panel_->stallStatusReads();
      } else {
        action_ = [this] { panel_->stallStatusReads(); };
      }
      statusAim(FaultEffect::statusStalled, true);
      break;
    case Fault::statusReadStalls:
      panel_->failNextStatusRead(link::StatusFault::stall);
      statusAim(FaultEffect::stall, true);
      break;
    case Fault::statusReadBabbles:
      panel_->failNextStatusRead(link::StatusFault::babble);
      statusAim(FaultEffect::babble, true);
      break;
    case Fault::statusReadFails:
      panel_->failNextStatusRead(link::StatusFault::error);
      statusAim(FaultEffect::statusError, true);
      break;
    case Fault::statusAnyBytes:
      panel_->answerStatusWith(randomBytes(rng_, link::kVirtualStatusBytes));
      statusAim(FaultEffect::statusBytes, false);
      break;
    case Fault::openRefusedOnRediscovery:
    case Fault::twoPanels:
      unplugFromWorker();
      ownCheckPending_ = true;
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
  if (midStream) ownCheckPending_ = true;
  if (action_) {
    panel_->panel().setObserver([this, midStream] {
      if (++pixelTransfers_ != actAfter_) return;
      // On the worker's thread, between its transfers: the panel's state is that of this moment.
      if (midStream) actedMidStream_ = panel_->panel().frameUnfinished();
      action_();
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

bool Cycle::rediscover() {
  if (unplugs(fault_) && panel_->attached()) fail("the panel was never unplugged");
  if (fault_ == Fault::twoPanels) {
    panel_ = other_;  // the first one stays unplugged; the next tick finds the other one
  } else if (fault_ == Fault::openRefusedOnRediscovery) {
    panel_->replug();
    const link::OpenFailure reason = rng_() % 2 == 0 ? link::OpenFailure::busy : link::OpenFailure::permission;
    panel_->setOpenFailure(reason);
    const int ticks = 1 + static_cast<int>(rng_() % 4);
    bool kept = true;
    for (int tick = 0; tick < ticks; ++tick) {
      discovery_.tick();
      const link::DiscoveryState state = discovery_.state();
      if (state.phase == link::DiscoveryState::Phase::linked) {
        fail("a panel that refused to open was linked");
        return false;
      }
      kept = kept && state.phase == link::DiscoveryState::Phase::refused && state.refusal &&
             state.refusal->failure == reason && !state.refusal->detail.empty();
    }
    if (!kept) fail("the reason the panel could not be opened was not kept");
    ownCheckPending_ = !kept;
    panel_->setOpenFailure(link::OpenFailure::none);
  } else if (unplugs(fault_)) {
    if (rng_() % 2 == 0) {
      panel_ = &backend_.addPanel(randomSpeed(rng_));
      outcome_.newDevice = true;
    } else {
      panel_->replug();
    }
  }
  panel_->clearFaults();
  reports_.beginLink(panel_->panel());
  if (!linkUp("the panel was not found again")) return false;
  if (fault_ == Fault::twoPanels) ownCheckPending_ = false;  // the other one is linked now
  return true;
}

void Cycle::steps() {
  panel_ = &backend_.addPanel(randomSpeed(rng_));
  if (fault_ == Fault::twoPanels) other_ = &backend_.addPanel(randomSpeed(rng_));
  const Frame first = randomFrame(rng_, fault_ == Fault::secondDownload || fault_ == Fault::stepMidStream);
  armFault(first);

  // Transfer-numbered faults need the download waiting at link-up; the others take either.
  const bool waiting = aimedAtATransfer(fault_) || rng_() % 2 == 0;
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
  if (other_ != nullptr && other_->openAttempts() != 0) fail("the second of two panels was opened first");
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

  if (mustEnd_) {
    if (!endedLink()) return;
    if (unplugger_.joinable()) unplugger_.join();
    panel_->panel().setObserver(nullptr);
    if (!rediscover()) return;
  } else {
    waitOrExit([this] { return reports_.allDone() || reports_.ended(); }, label_,
               "the download was never reported done");
    if (!reports_.allDone()) {
      fail("the link ended after a fault it should have gone on through");
      return;
    }
    // A download is done at its last transfer; a fault on the status reads needs a read after it.
    if (aim_ && aim_->endpoint == kIn) {
      waitOrExit([this] { return reports_.ended() || judgeAim(*aim_, panel_->faultHits()).fired; }, label_,
                 "no status read came after the download");
      if (reports_.ended()) {
        fail("the link ended after a fault it should have gone on through");
        return;
      }
    }
    panel_->panel().setObserver(nullptr);
    panel_->clearFaults();
  }

  // The link that follows carries a download whole, once a download left over from the faulted link
  // has gone: handed over on top of it, it would replace it mid-stream, a fault of its own.
  waitOrExit(
      [this] {
        if (reports_.ended()) return true;  // the reports' lock goes before the LinkLock, never inside it
        const std::scoped_lock lock(shared_.LinkLock);
        return !shared_.flags.CommandPending && !shared_.flags.PicturePending;
      },
      label_, "a download left over from the faulted link never went");
  const Frame next = randomFrame(rng_);
  reports_.handOverPicture(next.encoded, next.placement);
  waitOrExit([this] { return reports_.allDone() || reports_.ended(); }, label_,
             "the download after the fault was never reported done");
  if (!reports_.allDone()) fail("the link after the fault ended");
  if (panel_->panel().frameUnfinished()) fail("the panel still waits for a frame after the last download");
  discovery_.close();
  waitOrExit([this] { return reports_.ended(); }, label_, "the link did not end on close");
}

void Cycle::judge() {
  if (const auto failure = reports_.failure()) fail(*failure);
  // Breaches the fault itself makes: a short transfer is one to the panel; a download replaced
  // mid-stream leaves its frame unfinished. Anything else is the host's.
  for (std::size_t i = 0; i < backend_.devicesAdded(); ++i) {
    const link::VirtualPanel& panel = backend_.device(i).panel();
    std::uint64_t excused = 0;
    if (i == 0 && fault_ == Fault::transferIsShort) {
      for (const ProtocolRule rule : {ProtocolRule::chunkLength, ProtocolRule::noSuchTransfer, ProtocolRule::reservedBytes}) {
        excused += panel.protocolErrors(rule);
      }
      if (excused != 1) fail("a short transfer was not the one protocol error of its link");
    }
    if (i == 0 && fault_ == Fault::secondDownload) excused = std::min<std::uint64_t>(1, panel.protocolErrors(ProtocolRule::unfinishedFrame));
    if (const std::uint64_t errors = panel.protocolErrors() - excused; errors > 0) {
      std::string rules;
      for (std::size_t rule = 0; rule < link::kProtocolRuleCount; ++rule) {
        if (panel.protocolErrors(static_cast<ProtocolRule>(rule)) == 0) continue;
        rules += std::string(rules.empty() ? "" : ", ") + link::protocolRuleName(static_cast<ProtocolRule>(rule));
      }
      fail("the panel saw " + std::to_string(errors) + " breaches of the protocol: " + rules);
    }
  }
  bool fired = !ownCheckPending_;
  if (aim_) {
    const Shot shot = judgeAim(*aim_, backend_.device(0).faultHits());
    if (shot.strayed) fail(*shot.strayed);
    fired = fired && shot.fired;
  }
  if (fault_ == Fault::secondDownload || fault_ == Fault::stepMidStream) fired = actedMidStream_.load();
  outcome_.fired = fault_ != Fault::none && fired;
  if (fault_ != Fault::none && !fired) fail("the fault never took effect");
  outcome_.downloadsDone = reports_.downloadsDone();
}

}  // namespace

CycleOutcome runCycle(Fault fault, std::uint64_t seed, const std::string& label) {
  Cycle cycle(fault, seed, label);
  return cycle.run();
}

}  // namespace usbpanel::soak
