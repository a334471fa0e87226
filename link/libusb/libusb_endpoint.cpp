// SPDX-License-Identifier: MIT
#include "link/libusb/libusb_endpoint.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "link/libusb/libusb_library.h"

namespace usbpanel::link {
namespace {

// Cancelling normally takes effect within milliseconds, also on a vanished device; past this bound
// the transfer is given up to libusb rather than hang the caller.
constexpr std::chrono::milliseconds kCancelLimit{2000};

struct TransferDeleter {
  void operator()(libusb_transfer* transfer) const { libusb().free_transfer(transfer); }
};
using TransferPtr = std::unique_ptr<libusb_transfer, TransferDeleter>;

void LIBUSB_CALL markCompleted(libusb_transfer* transfer) { *static_cast<int*>(transfer->user_data) = 1; }

// The callback of a transfer given up after kCancelLimit: nobody waits for it any more.
void LIBUSB_CALL freeAbandoned(libusb_transfer* transfer) { libusb().free_transfer(transfer); }

}  // namespace

struct LibusbEndpoint::Transfer {
  std::uint64_t id = 0;
  TransferPtr transfer;
  int completed = 0;  // set by markCompleted, on the thread that handles the events
};

LibusbEndpoint::LibusbEndpoint(LibusbContext& context, libusb_device_handle* handle, std::uint8_t address,
                               std::optional<libusb_transfer_type> type)
    : context_(context), handle_(handle), address_(address), type_(type) {}

LibusbEndpoint::~LibusbEndpoint() { cancelAll(); }

TransferContext LibusbEndpoint::startTransfer(std::span<std::uint8_t> buffer) {
  const std::uint64_t id = nextId_++;
  if (!type_ || handle_ == nullptr || buffer.size() > static_cast<std::size_t>(INT_MAX)) return {id, true};

  auto record = std::make_unique<Transfer>();
  record->id = id;
  record->transfer.reset(libusb().alloc_transfer(0));
  if (!record->transfer) return {id, true};
  // No libusb time-out: the caller bounds the wait and cancels.
  const int size = static_cast<int>(buffer.size());
  if (*type_ == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
    libusb_fill_interrupt_transfer(record->transfer.get(), handle_, address_, buffer.data(), size, markCompleted,
                                   &record->completed, 0);
  } else {
    libusb_fill_bulk_transfer(record->transfer.get(), handle_, address_, buffer.data(), size, markCompleted,
                              &record->completed, 0);
  }
  // A vanished device refuses here with LIBUSB_ERROR_NO_DEVICE; the refusal is the failed transfer.
  if (libusb().submit_transfer(record->transfer.get()) != LIBUSB_SUCCESS) return {id, true};
  transfers_.push_back(std::move(record));
  return {id, false};
}

bool LibusbEndpoint::waitForTransfer(const TransferContext& context, std::chrono::milliseconds timeout) {
  Transfer* record = context.refused ? nullptr : find(context.id);
  if (record == nullptr) return false;
  return context_.handleEventsUntil(record->completed, std::chrono::steady_clock::now() + timeout);
}

void LibusbEndpoint::cancelTransfer(const TransferContext& context) {
  Transfer* record = context.refused ? nullptr : find(context.id);
  if (record != nullptr) stop(*record);
}

bool LibusbEndpoint::completeTransfer(const TransferContext& context, std::size_t& length) {
  Transfer* record = context.refused ? nullptr : find(context.id);
  length = 0;
  if (record == nullptr) return false;
  // A transfer still under way cannot be freed: it is stopped first, and fails (see usb_device.h).
  const bool finished = record->completed != 0;
  if (!finished) stop(*record);
  const bool success = finished && record->transfer->status == LIBUSB_TRANSFER_COMPLETED;
  const bool stalled = finished && record->transfer->status == LIBUSB_TRANSFER_STALL;
  if (record->transfer) length = static_cast<std::size_t>(std::max(record->transfer->actual_length, 0));
  forget(*record);
  if (stalled) clearHalt();
  return success;
}

bool LibusbEndpoint::clearHalt() {
  // The control endpoint and isochronous ones carry no transfers of the link: nothing to clear.
  if (!type_ || handle_ == nullptr) return true;
  return libusb().clear_halt(handle_, address_) == LIBUSB_SUCCESS;
}

void LibusbEndpoint::cancelAll() {
  for (const auto& record : transfers_) stop(*record);
  transfers_.clear();
}

LibusbEndpoint::Transfer* LibusbEndpoint::find(std::uint64_t id) {
  const auto it = std::find_if(transfers_.begin(), transfers_.end(), [id](const auto& t) { return t->id == id; });
  return it == transfers_.end() ? nullptr : it->get();
}

void LibusbEndpoint::stop(Transfer& record) {
  if (record.completed || !record.transfer) return;
  // LIBUSB_ERROR_NOT_FOUND means it is completing already; its callback is still to come.
  libusb().cancel_transfer(record.transfer.get());
  if (context_.handleEventsUntil(record.completed, std::chrono::steady_clock::now() + kCancelLimit)) return;
  libusb_transfer* abandoned = record.transfer.release();
  abandoned->callback = freeAbandoned;
  abandoned->user_data = nullptr;
}

void LibusbEndpoint::forget(Transfer& record) {
  std::erase_if(transfers_, [&record](const auto& t) { return t.get() == &record; });
}

}  // namespace usbpanel::link
