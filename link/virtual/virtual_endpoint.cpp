// SPDX-License-Identifier: MIT
#include "link/virtual/virtual_endpoint.h"

#include <algorithm>
#include <array>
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
  TransferPlan plan = device_.planTransfer(session_, address_, buffer.size());
  const Clock::TimePoint now = device_.clock().now();
  const TransferContext context{nextId_++, false};
  const bool busy = current_ && update(*current_) == State::underway;
  const bool control = (address_ & kEndpointNumberMask) == 0;
  if (!plan.sessionAlive || busy || control) {
    if (!plan.sessionAlive) device_.noteUnplugged(plan.number, address_, buffer.size());
    recordRefused(buffer, now);
    return {context.id, true};
  }
  Transfer transfer;
  transfer.id = context.id;
  transfer.buffer = buffer;
  transfer.startedAt = now;
  if (!plan.neverCompletes && !plan.completesLate) {
    transfer.dueAt = now + (plan.duration ? *plan.duration : transferDuration(buffer.size(), device_.config().speed));
  }
  transfer.plan = std::move(plan);
  current_ = std::move(transfer);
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
      if (now >= deadline) {
        // Its completion comes as the host stops waiting: what the host then sees is up to it.
        if (current_->plan.completesLate) finish(*current_, Outcome::success);
        return false;
      }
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
  const bool stalled = !ok && current_->plan.stalls;
  length = current_->moved;
  current_.reset();
  // As the libusb back end does: the next transfer on the endpoint can go.
  if (stalled) device_.clearHalt(session_, address_);
  return ok;
}

bool VirtualEndpoint::clearHalt() {
  const std::lock_guard lock(mutex_);
  return device_.clearHalt(session_, address_);
}

VirtualEndpoint::State VirtualEndpoint::update(Transfer& transfer) {
  if (transfer.state != State::underway) return transfer.state;
  const Clock::TimePoint now = device_.clock().now();
  const std::optional<Clock::TimePoint> gone = device_.sessionEnd(session_);
  if (transfer.plan.fails) {
    finish(transfer, Outcome::failure);
  } else if (transfer.dueAt && *transfer.dueAt <= now && (!gone || *transfer.dueAt < *gone)) {
    finish(transfer, transfer.plan.babbles ? Outcome::babble : Outcome::success);
  } else if (gone) {
    device_.noteUnplugged(transfer.plan.number, address_, transfer.buffer.size());
    finish(transfer, Outcome::failure);
  }
  return transfer.state;
}

void VirtualEndpoint::finish(Transfer& transfer, Outcome outcome) {
  const bool ok = outcome == Outcome::success;
  std::span<std::uint8_t> bytes;
  if (outcome != Outcome::abandoned) bytes = transfer.buffer;
  bool protocolError = false;
  if (in()) {
    // A babbling read filled the buffer and brought more besides: it fails with the buffer written.
    const bool answered = ok || outcome == Outcome::babble;
    transfer.moved = answered ? answer(transfer, protocolError) : 0;
    bytes = bytes.first(transfer.moved);
  } else if (ok) {
    // A short transfer: only what moved reached the panel, and that is what the record shows.
    bytes = bytes.first(std::min(bytes.size(), transfer.plan.outLimit));
    protocolError = !device_.panel().takeOut(bytes);
    transfer.moved = bytes.size();
  } else {
    // Part of a failed or cancelled transfer may have gone before it stopped; the record keeps all
    // the host handed over.
    transfer.moved = std::min(bytes.size(), transfer.plan.movedOnFailure);
    if (transfer.moved > 0) device_.panel().takeOut(bytes.first(transfer.moved), false);
  }
  transfer.state = ok ? State::succeeded : State::failed;
  log(transfer.startedAt, bytes, ok, protocolError);
}

std::size_t VirtualEndpoint::answer(Transfer& transfer, bool& protocolError) {
  const std::span<std::uint8_t> room =
      transfer.buffer.first(std::min({transfer.buffer.size(), transfer.plan.statusLimit, kVirtualStatusBytes}));
  // The panel answers in any case, so that it judges the read; set-up bytes then take its place.
  std::array<std::uint8_t, kVirtualStatusBytes> report{};
  const StatusAnswer answer = device_.panel().answerStatusRead(std::span(report).first(room.size()));
  protocolError = answer.protocolError;
  if (const auto& own = transfer.plan.statusBytes) {
    const std::size_t length = std::min(room.size(), own->size());
    std::copy_n(own->begin(), length, room.begin());
    return length;
  }
  std::copy_n(report.begin(), answer.length, room.begin());
  return answer.length;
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
