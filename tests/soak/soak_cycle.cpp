// SPDX-License-Identifier: MIT
// One soak cycle run: the links, the rediscovery after the fault, and the judgement of what the
// reports and the panels saw.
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
#include "soak/soak_cycle_state.h"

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

}  // namespace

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


CycleOutcome runCycle(Fault fault, std::uint64_t seed, const std::string& label) {
  Cycle cycle(fault, seed, label);
  return cycle.run();
}

}  // namespace usbpanel::soak
