// SPDX-License-Identifier: MIT
#pragma once
// Unit2: USB_Connect, the link worker. It alone talks to the panel while a link runs.

#include <chrono>
#include <cstdint>
#include <span>

#include "common/clock.h"
#include "link/link_reports.h"
#include "link/link_shared.h"
#include "link/protocol.h"
#include "link/thread_base.h"
#include "link/usb_device.h"

namespace usbpanel::link {

inline constexpr std::chrono::milliseconds kTransferTimeout{2000};
inline constexpr std::chrono::milliseconds kStatusPause{200};

class USB_Connect final : public ThreadBase {
 public:
  // Built idle; start() begins the link. Whatever escapes the link's work ends the link like a failed
  // transfer, and the link-ended report still goes.
  USB_Connect(LinkShared& shared, LinkEndpoints endpoints, LinkReports& reports, Clock& clock = systemClock());
  ~USB_Connect() override;

 protected:
  void Execute() override;

 private:
  // The worker's own state: made when a link starts, on the worker's thread, and seen by no other.
  struct State;

  void runLink(State& state);
  // The pause after a status read: kStatusPause, cut short by a hand-over.
  void pause();
  // One transfer: start, wait at most kTransferTimeout, cancel if still under way, complete. An out
  // transfer succeeds only when all its bytes moved: a short one leaves the panel mid-stream.
  bool transfer(UsbEndpoint& endpoint, std::span<std::uint8_t> buffer);
  // Under the LinkLock: the next chunk into the chunk buffer; gives the progress to report.
  int takeChunk(State& state);
  // Under the LinkLock: a failed command or chunk ends the link and drops the rest of the picture.
  void fail();

  LinkShared& shared_;
  LinkEndpoints endpoints_;
  LinkReports& reports_;
  Clock& clock_;
};

}  // namespace usbpanel::link
