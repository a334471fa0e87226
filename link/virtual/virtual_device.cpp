// SPDX-License-Identifier: MIT
#include "link/virtual/virtual_device.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace usbpanel::link {

namespace {
// Enough for any test to look back on; a long demo run with a standing fault stops adding.
constexpr std::size_t kFaultHistory = 4096;
// Set in the address of an endpoint whose transfers go to the host.
constexpr std::uint8_t kInBit = 0x80;
}  // namespace

// openFailure_ starts from config_, which is declared first and so already built; the parameter
// has been moved from by then.
VirtualDevice::VirtualDevice(VirtualDeviceConfig config, int address, Clock& clock, Clock::TimePoint origin,
                             Transcript& transcript)
    : config_(std::move(config)),
      address_(address),
      clock_(clock),
      origin_(origin),
      transcript_(transcript),
      openFailure_(config_.openFailure) {}

std::string VirtualDevice::port() const {
  // On a root port of bus 1 in the order of adding, as its address is.
  return config_.port.empty() ? "1-" + std::to_string(address_) : config_.port;
}

std::string VirtualDevice::serial() const {
  if (!config_.serial.empty()) return config_.serial;
  char text[16];
  // Address 7 gives "VP0007"; an address above 9999 gets more digits.
  std::snprintf(text, sizeof text, "VP%04d", address_);
  return text;
}

bool VirtualDevice::attached() const {
  const std::lock_guard lock(mutex_);
  applyPlannedUnplugLocked();
  return attached_;
}

void VirtualDevice::unplug() {
  const std::lock_guard lock(mutex_);
  unplugLocked(clock_.now());
}

void VirtualDevice::replug() {
  const std::lock_guard lock(mutex_);
  if (attached_) return;
  attached_ = true;
  // A new number makes endpoints of the earlier plug-in stale although the device is attached
  // again. While attached, sessionEnds_ holds session_ - 1 entries, which sessionEnd() relies on.
  ++session_;
  halted_.clear();
  panel_.powerUp();
}

void VirtualDevice::unplugAfter(std::chrono::milliseconds delay) {
  const std::lock_guard lock(mutex_);
  // A later call replaces the time, and any unplug before then drops it.
  unplugTime_ = clock_.now() + delay;
}

void VirtualDevice::unplugAtTransfer(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  // Numbers are matched exactly as the count reaches them, so one already passed has no effect
  // here or in the other faults set by number.
  unplugAtTransfers_.insert(number);
}

void VirtualDevice::unplugAtNextOut() {
  const std::lock_guard lock(mutex_);
  unplugAtNextOut_ = true;
}

void VirtualDevice::setOpenFailure(OpenFailure failure) {
  const std::lock_guard lock(mutex_);
  openFailure_ = failure;
}

void VirtualDevice::failTransfer(std::uint64_t number, std::size_t moved) {
  const std::lock_guard lock(mutex_);
  failingTransfers_[number] = moved;
}

void VirtualDevice::shortenTransfer(std::uint64_t number, std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  shortTransfers_[number] = bytes;
}

void VirtualDevice::neverCompleteTransfer(std::uint64_t number, std::size_t moved) {
  const std::lock_guard lock(mutex_);
  stalledTransfers_[number] = moved;
}

void VirtualDevice::stallTransfer(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  stallingTransfers_.insert(number);
}

void VirtualDevice::haltEndpoint(std::uint8_t endpoint) {
  const std::lock_guard lock(mutex_);
  // Keyed by the whole address, direction bit included: halting 0x81 leaves 0x01 usable.
  halted_.insert(endpoint);
}

bool VirtualDevice::halted(std::uint8_t endpoint) const {
  const std::lock_guard lock(mutex_);
  return halted_.count(endpoint) != 0;
}

int VirtualDevice::haltsCleared() const {
  const std::lock_guard lock(mutex_);
  return haltsCleared_;
}

void VirtualDevice::completeLate(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  lateTransfers_.insert(number);
}

void VirtualDevice::slowTransfer(std::uint64_t number, std::chrono::milliseconds duration) {
  const std::lock_guard lock(mutex_);
  slowTransfers_[number] = duration;
}

void VirtualDevice::stallStatusReads(bool stall) {
  const std::lock_guard lock(mutex_);
  statusReadsStall_ = stall;
}

void VirtualDevice::shortStatusReads(std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  statusLimit_ = bytes;
}

void VirtualDevice::fullStatusReads() { shortStatusReads(kVirtualStatusBytes); }

void VirtualDevice::answerStatusWith(std::vector<std::uint8_t> bytes) {
  const std::lock_guard lock(mutex_);
  // An empty vector still counts as set: status reads then deliver 0 bytes.
  statusBytes_ = std::move(bytes);
}

void VirtualDevice::failNextStatusRead(StatusFault fault) {
  const std::lock_guard lock(mutex_);
  nextStatusFault_ = fault;
}

std::vector<FaultHit> VirtualDevice::faultHits() const {
  const std::lock_guard lock(mutex_);
  return hits_;
}

// The open failure, the hit history and the transfer count stay as they are too.
void VirtualDevice::clearFaults() {
  const std::lock_guard lock(mutex_);
  unplugTime_.reset();
  unplugAtTransfers_.clear();
  unplugAtNextOut_ = false;
  failingTransfers_.clear();
  stalledTransfers_.clear();
  shortTransfers_.clear();
  stallingTransfers_.clear();
  lateTransfers_.clear();
  slowTransfers_.clear();
  statusReadsStall_ = false;
  statusLimit_ = kVirtualStatusBytes;
  statusBytes_.reset();
  nextStatusFault_.reset();
}

std::uint64_t VirtualDevice::transfersStarted() const {
  const std::lock_guard lock(mutex_);
  return transfersStarted_;
}

int VirtualDevice::openAttempts() const {
  const std::lock_guard lock(mutex_);
  return openAttempts_;
}

int VirtualDevice::openCount() const {
  const std::lock_guard lock(mutex_);
  return openCount_;
}

VirtualDevice::OpenResult VirtualDevice::open() {
  const std::lock_guard lock(mutex_);
  applyPlannedUnplugLocked();
  ++openAttempts_;
  // An unplugged device reports `gone` even when another open failure is set. Session 0 goes with
  // a failure, as real sessions start at 1.
  if (!attached_) return {OpenFailure::gone, 0};
  if (openFailure_ != OpenFailure::none) return {openFailure_, 0};
  ++openCount_;
  return {OpenFailure::none, session_};
}

std::optional<Clock::TimePoint> VirtualDevice::sessionEnd(std::uint64_t session) const {
  const std::lock_guard lock(mutex_);
  applyPlannedUnplugLocked();
  // With session 1 ended and session 2 running there is one entry: 1 finds sessionEnds_[0], 2 is
  // past the end and gives none. The check for 0 keeps the index below from wrapping.
  if (session == 0 || session > sessionEnds_.size()) return std::nullopt;
  return sessionEnds_[session - 1];
}

// Gathers in one locked step all that will happen to the transfer; VirtualEndpoint then acts on
// the plan as time passes. Faults add up in the plan, and where they conflict the endpoint
// decides: it looks at `fails` before any due time.
TransferPlan VirtualDevice::planTransfer(std::uint64_t session, std::uint8_t endpoint, std::size_t length) {
  const std::lock_guard lock(mutex_);
  applyPlannedUnplugLocked();
  const bool in = (endpoint & kInBit) != 0;
  TransferPlan plan;
  plan.number = ++transfersStarted_;
  // Settled before an unplug aimed at this transfer is carried out below, so that the transfer
  // still starts.
  plan.sessionAlive = attached_ && session == session_;
  const auto hit = [&](FaultEffect effect) { hitLocked(plan.number, effect, endpoint, length); };
  // Each fault named by number is used up by its transfer, whether or not it could act there.
  const auto take = [&plan](auto& faults) {
    const auto found = faults.find(plan.number);
    if (found == faults.end()) return false;
    faults.erase(found);
    return true;
  };
  if (const auto failing = failingTransfers_.find(plan.number); failing != failingTransfers_.end()) {
    plan.fails = true;
    // An in transfer delivers nothing when it fails. For out, a fault set to move 100 bytes of a
    // 64-byte transfer moves 64.
    plan.movedOnFailure = in ? 0 : std::min(failing->second, length);
    failingTransfers_.erase(failing);
    hit(FaultEffect::fails);
  }
  if (const auto stalled = stalledTransfers_.find(plan.number); stalled != stalledTransfers_.end()) {
    // Such a transfer gets no due time, so it ends by a cancel or an unplug. If the same number is
    // also set to fail, it fails at once but with the byte count set here.
    plan.neverCompletes = true;
    plan.movedOnFailure = in ? 0 : std::min(stalled->second, length);
    stalledTransfers_.erase(stalled);
    hit(FaultEffect::timesOut);
  }
  if (const auto shortened = shortTransfers_.find(plan.number); shortened != shortTransfers_.end()) {
    if (!in) plan.outLimit = shortened->second;
    // Recorded when the limit really cuts: 100 on a 64-byte transfer moves all 64 and is no hit.
    if (!in && shortened->second < length) hit(FaultEffect::shortOut);
    shortTransfers_.erase(shortened);
  }
  if (take(lateTransfers_)) {
    plan.completesLate = true;
    hit(FaultEffect::late);
  }
  if (const auto slow = slowTransfers_.find(plan.number); slow != slowTransfers_.end()) {
    plan.duration = slow->second;
    slowTransfers_.erase(slow);
    hit(FaultEffect::slow);
  }
  // Tested first, so the transfer that causes the halt is recorded as `stall` and those after it
  // as `halted`.
  if (take(stallingTransfers_)) {
    halted_.insert(endpoint);
    plan.fails = plan.stalls = true;
    hit(FaultEffect::stall);
  } else if (halted_.count(endpoint) != 0) {
    plan.fails = plan.stalls = true;
    hit(FaultEffect::halted);
  }
  // Any in transfer is treated as a status read. The standing settings apply to each one until
  // changed; nextStatusFault_ is used up by the first.
  if (in) {
    plan.statusLimit = statusLimit_;
    if (statusLimit_ < kVirtualStatusBytes) hit(FaultEffect::statusShort);
    if (statusReadsStall_) {
      plan.neverCompletes = true;
      hit(FaultEffect::statusStalled);
    }
    if (statusBytes_) {
      plan.statusBytes = statusBytes_;
      hit(FaultEffect::statusBytes);
    }
    if (const auto fault = std::exchange(nextStatusFault_, std::nullopt)) {
      switch (*fault) {
        case StatusFault::error: plan.fails = true; hit(FaultEffect::statusError); break;
        // `fails` stays unset, since a babbling read has to reach its due time and fill the buffer
        // before it fails.
        case StatusFault::babble: plan.babbles = true; hit(FaultEffect::babble); break;
        case StatusFault::stall:
          halted_.insert(endpoint);
          plan.fails = plan.stalls = true;
          hit(FaultEffect::stall);
          break;
      }
    }
  }
  // The transfer is on its way before the device goes: the endpoint sees it fail at its next look.
  const bool nextOut = !in && std::exchange(unplugAtNextOut_, false);
  // Both triggers are used up when they fall on the same transfer, because nextOut was taken above
  // and erase() runs first here.
  if (unplugAtTransfers_.erase(plan.number) > 0 || nextOut) unplugLocked(clock_.now());
  return plan;
}

bool VirtualDevice::clearHalt(std::uint64_t session, std::uint8_t endpoint) {
  const std::lock_guard lock(mutex_);
  applyPlannedUnplugLocked();
  // An endpoint from before a replug must not clear a halt of the new plug-in.
  if (!attached_ || session != session_) return false;
  if (halted_.erase(endpoint) > 0) {
    ++haltsCleared_;
    // No transfer belongs to a clear, so the count so far stands in: after 5 starts the hit
    // carries number 5.
    hitLocked(transfersStarted_, FaultEffect::haltCleared, endpoint, 0);
  }
  // Also true when the endpoint was not halted; that case is neither counted nor recorded.
  return true;
}

void VirtualDevice::noteUnplugged(std::uint64_t number, std::uint8_t endpoint, std::size_t length) {
  const std::lock_guard lock(mutex_);
  hitLocked(number, FaultEffect::unplugged, endpoint, length);
}

void VirtualDevice::hitLocked(std::uint64_t number, FaultEffect effect, std::uint8_t endpoint, std::size_t length) {
  // Once full, the oldest hits are kept and new ones dropped.
  if (hits_.size() < kFaultHistory) hits_.push_back({number, effect, endpoint, length});
}

std::optional<Clock::TimePoint> VirtualDevice::plannedUnplugTime() const {
  const std::lock_guard lock(mutex_);
  return unplugTime_;
}

void VirtualDevice::unplugLocked(Clock::TimePoint when) const {
  // A second unplug in the same session must not add an entry, or later sessions would be looked
  // up at the wrong index.
  if (attached_) {
    attached_ = false;
    sessionEnds_.push_back(when);
  }
  // Cleared even when already detached, so that an old plan cannot strike the next plug-in.
  unplugTime_.reset();
}

// No timer carries out a planned unplug, so attached(), open(), sessionEnd(), planTransfer() and
// clearHalt() call this first. If one due at 50 ms is noticed at 80 ms, the session ends at 50: a
// transfer due at 40 succeeds, one due at 50 fails.
void VirtualDevice::applyPlannedUnplugLocked() const {
  // Dated when it was due, not when it was noticed: a transfer that completed before then stands.
  if (unplugTime_ && clock_.now() >= *unplugTime_) unplugLocked(*unplugTime_);
}

}  // namespace usbpanel::link
