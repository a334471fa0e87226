// SPDX-License-Identifier: MIT
#include "link/virtual/virtual_device.h"

namespace usbpanel::link {

VirtualDevice::VirtualDevice(VirtualDeviceConfig config, int address, Clock& clock, Clock::TimePoint origin,
                             Transcript& transcript)
    : config_(std::move(config)),
      address_(address),
      clock_(clock),
      origin_(origin),
      transcript_(transcript),
      openFailure_(config_.openFailure) {}

std::string VirtualDevice::serial() const {
  if (!config_.serial.empty()) return config_.serial;
  const std::string digits = std::to_string(address_);
  return "VP" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

std::string VirtualDevice::port() const {
  // On a root port of bus 1 in the order of adding, as its address is.
  return config_.port.empty() ? "1-" + std::to_string(address_) : config_.port;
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
  ++session_;
}

void VirtualDevice::unplugAfter(std::chrono::milliseconds delay) {
  const std::lock_guard lock(mutex_);
  unplugTime_ = clock_.now() + delay;
}

void VirtualDevice::unplugAtTransfer(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  unplugAtTransfers_.insert(number);
}

void VirtualDevice::setOpenFailure(OpenFailure failure) {
  const std::lock_guard lock(mutex_);
  openFailure_ = failure;
}

void VirtualDevice::failTransfer(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  failingTransfers_.insert(number);
}

void VirtualDevice::shortenTransfer(std::uint64_t number, std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  shortTransfers_[number] = bytes;
}

void VirtualDevice::neverCompleteTransfer(std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  stalledTransfers_.insert(number);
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

void VirtualDevice::clearFaults() {
  const std::lock_guard lock(mutex_);
  unplugTime_.reset();
  unplugAtTransfers_.clear();
  failingTransfers_.clear();
  stalledTransfers_.clear();
  shortTransfers_.clear();
  statusReadsStall_ = false;
  statusLimit_ = kVirtualStatusBytes;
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
  if (!attached_) return {OpenFailure::gone, 0};
  if (openFailure_ != OpenFailure::none) return {openFailure_, 0};
  ++openCount_;
  return {OpenFailure::none, session_};
}

std::optional<Clock::TimePoint> VirtualDevice::sessionEnd(std::uint64_t session) const {
  const std::lock_guard lock(mutex_);
  applyPlannedUnplugLocked();
  if (session == 0 || session > sessionEnds_.size()) return std::nullopt;
  return sessionEnds_[session - 1];
}

TransferPlan VirtualDevice::planTransfer(std::uint64_t session, bool in) {
  const std::lock_guard lock(mutex_);
  applyPlannedUnplugLocked();
  TransferPlan plan;
  plan.number = ++transfersStarted_;
  plan.sessionAlive = attached_ && session == session_;
  plan.fails = failingTransfers_.erase(plan.number) > 0;
  plan.neverCompletes = stalledTransfers_.erase(plan.number) > 0 || (in && statusReadsStall_);
  if (in) plan.statusLimit = statusLimit_;
  if (const auto shortened = shortTransfers_.find(plan.number); shortened != shortTransfers_.end()) {
    if (!in) plan.outLimit = shortened->second;
    shortTransfers_.erase(shortened);
  }
  // The transfer is on its way before the device goes: the endpoint sees it fail at its next look.
  if (unplugAtTransfers_.erase(plan.number) > 0) unplugLocked(clock_.now());
  return plan;
}

std::optional<Clock::TimePoint> VirtualDevice::plannedUnplugTime() const {
  const std::lock_guard lock(mutex_);
  return unplugTime_;
}

void VirtualDevice::unplugLocked(Clock::TimePoint when) const {
  if (attached_) {
    attached_ = false;
    sessionEnds_.push_back(when);
  }
  unplugTime_.reset();
}

void VirtualDevice::applyPlannedUnplugLocked() const {
  // Dated when it was due, not when it was noticed: a transfer that completed before then stands.
  if (unplugTime_ && clock_.now() >= *unplugTime_) unplugLocked(*unplugTime_);
}

}  // namespace usbpanel::link
