// SPDX-License-Identifier: MIT
// The soak cycle's fault: set up before the link comes up, and what it aims at among the transfers.
#include "soak/soak_cycle_state.h"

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

using link::FaultEffect;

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

}  // namespace usbpanel::soak
