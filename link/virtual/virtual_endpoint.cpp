// SPDX-License-Identifier: MIT
#include "link/virtual/virtual_endpoint.h"

#include <algorithm>
#include <span>

namespace usbpanel::link {

namespace {

constexpr std::uint8_t kEndpointNumberMask = 0x7f;

}  // namespace

VirtualEndpoint::VirtualEndpoint(VirtualDevice& device, std::uint64_t session, std::uint8_t address)
    : device_(device), session_(session), address_(address) {}

VirtualEndpoint::~VirtualEndpoint() {
  const std::lock_guard lock(mutex_);
  if (current_ && current_->state == State::underway) finish(*current_, Outcome::abandoned);
}

TransferContext VirtualEndpoint::startTransfer(std::span<std::uint8_t> buffer) {
  const std::lock_guard lock(mutex_);
  const TransferPlan plan = device_.planTransfer(session_, in());
  const Clock::TimePoint now = device_.clock().now();
  const TransferContext context{nextId_++, false};
  const bool busy = current_ && update(*current_) == State::underway;
  const bool control = (address_ & kEndpointNumberMask) == 0;
  if (!plan.sessionAlive || busy || control) {
    recordRefused(buffer, now);
    return {context.id, true};
  }
  Transfer transfer;
  transfer.id = context.id;
  transfer.buffer = buffer;
  transfer.startedAt = now;
  if (!plan.neverCompletes) transfer.dueAt = now + transferDuration(buffer.size(), device_.config().speed);
  transfer.fails = plan.fails;
  transfer.statusLimit = plan.statusLimit;
  transfer.outLimit = plan.outLimit;
  current_ = transfer;
  return context;
}

bool VirtualEndpoint::waitForTransfer(const TransferContext& context, std::chrono::milliseconds timeout) {
  if (context.refused) return false;
  Clock& clock = device_.clock();
  const Clock::TimePoint deadline = clock.now() + timeout;
  for (;;) {
    std::chrono::milliseconds sleep{};
    {
      const std::lock_guard lock(mutex_);
      if (!current_ || current_->id != context.id) return false;
      if (update(*current_) != State::underway) return true;
      const Clock::TimePoint now = clock.now();
      if (now >= deadline) return false;
      Clock::TimePoint wake = deadline;
      if (current_->dueAt) wake = std::min(wake, *current_->dueAt);
      if (const auto unplugTime = device_.plannedUnplugTime()) wake = std::min(wake, *unplugTime);
      // Clocks sleep in whole milliseconds: a transfer is seen done up to 1 ms after its due time.
      sleep = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(wake - now), std::chrono::milliseconds{1},
                         kWaitSlice);
    }
    clock.sleepFor(sleep);
  }
}

void VirtualEndpoint::cancelTransfer(const TransferContext& context) {
  if (context.refused) return;
  const std::lock_guard lock(mutex_);
  if (!current_ || current_->id != context.id) return;
  // One that completed before the cancellation keeps its result, as on a real bus.
  if (update(*current_) == State::underway) finish(*current_, Outcome::failure);
}

bool VirtualEndpoint::completeTransfer(const TransferContext& context, std::size_t& length) {
  length = 0;
  if (context.refused) return false;
  const std::lock_guard lock(mutex_);
  if (!current_ || current_->id != context.id) return false;
  // One still under way is stopped first and fails, as the contract in usb_device.h says.
  if (update(*current_) == State::underway) finish(*current_, Outcome::failure);
  const bool ok = current_->state == State::succeeded;
  length = current_->moved;
  current_.reset();
  return ok;
}

VirtualEndpoint::State VirtualEndpoint::update(Transfer& transfer) {
  if (transfer.state != State::underway) return transfer.state;
  const Clock::TimePoint now = device_.clock().now();
  const std::optional<Clock::TimePoint> gone = device_.sessionEnd(session_);
  if (transfer.fails) {
    finish(transfer, Outcome::failure);
  } else if (transfer.dueAt && *transfer.dueAt <= now && (!gone || *transfer.dueAt < *gone)) {
    finish(transfer, Outcome::success);
  } else if (gone) {
    finish(transfer, Outcome::failure);
  }
  return transfer.state;
}

void VirtualEndpoint::finish(Transfer& transfer, Outcome outcome) {
  const bool ok = outcome == Outcome::success;
  std::span<std::uint8_t> bytes;
  if (outcome != Outcome::abandoned) bytes = transfer.buffer;
  VirtualPanel& panel = device_.panel();
  bool protocolError = false;
  if (in()) {
    const std::size_t delivered =
        ok ? panel.answerStatusRead(bytes.first(std::min(bytes.size(), transfer.statusLimit))) : 0;
    bytes = bytes.first(delivered);
    transfer.moved = delivered;
  } else if (ok) {
    // A short transfer: only what moved reached the panel, and that is what the record shows.
    bytes = bytes.first(std::min(bytes.size(), transfer.outLimit));
    protocolError = !panel.takeOut(bytes);
    transfer.moved = bytes.size();
  } else {
    transfer.moved = 0;
  }
  transfer.state = ok ? State::succeeded : State::failed;
  log(transfer.startedAt, bytes, ok, protocolError);
}

void VirtualEndpoint::recordRefused(std::span<const std::uint8_t> buffer, Clock::TimePoint startedAt) {
  log(startedAt, in() ? std::span<const std::uint8_t>{} : buffer, false);
}

void VirtualEndpoint::log(Clock::TimePoint startedAt, std::span<const std::uint8_t> bytes, bool ok,
                          bool protocolError) {
  TransferRecord record;
  record.direction = in() ? TransferDirection::in : TransferDirection::out;
  record.startedAt = device_.sinceOrigin(startedAt);
  record.length = bytes.size();
  record.ok = ok;
  record.protocolError = protocolError;
  const auto head = bytes.first(std::min(bytes.size(), kTransferHeadBytes));
  record.head.assign(head.begin(), head.end());
  device_.transcript().write(record, bytes);
  device_.panel().record(std::move(record));
}

}  // namespace usbpanel::link
