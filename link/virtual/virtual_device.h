// SPDX-License-Identifier: MIT
#pragma once
// One device on the virtual bus: its identity and endpoint list, whether it is plugged in, whether it
// lets itself be opened, and the faults a test has set up for its transfers. Behind its data
// endpoints sits a VirtualPanel.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"
#include "link/usb_device.h"
#include "link/virtual/link_speed.h"
#include "link/virtual/transcript.h"
#include "link/virtual/virtual_panel.h"

namespace usbpanel::link {

struct VirtualDeviceConfig {
  std::uint16_t vendorId = kVirtualPanelVendorId;
  std::uint16_t productId = kVirtualPanelProductId;
  OpenFailure openFailure = OpenFailure::none;  // anything else: every open fails for that reason
  // Position 0 the control endpoint, then the interface's endpoints; may be shorter than the panel's.
  std::vector<std::uint8_t> endpointAddresses = {kVirtualControlEndpoint, kVirtualPanelInEndpoint,
                                                 kVirtualPanelOutEndpoint};
  VirtualLinkSpeed speed = VirtualLinkSpeed::instant;
  std::string port{};  // its port path, e.g. "1-2.3"; empty: "1-N" for the Nth device added
  std::string serial{};  // its serial number string; empty: "VP" and its address in four digits, e.g. "VP0001"
};

// What becomes of one transfer, settled when it starts.
struct TransferPlan {
  std::uint64_t number = 0;  // its place among all transfers started on this device, from 1
  bool sessionAlive = false;  // false: the device went away since it was opened; the start is refused
  bool fails = false;         // completes at once, with an error
  bool neverCompletes = false;
  std::size_t statusLimit = kVirtualStatusBytes;  // most bytes an in transfer delivers
  std::size_t outLimit = SIZE_MAX;                 // most bytes an out transfer moves
};

// Thread-safe: a test may plug, unplug and set faults while the link's worker transfers.
//
// Transfer numbers count the transfers started on any endpoint of the device, from 1 for the first
// since the device was added (refused starts included), over all opens and plug-ins; a fault set for
// number N hits the transfer whose start is the Nth. transfersStarted() tells where the count is.
class VirtualDevice {
 public:
  VirtualDevice(VirtualDeviceConfig config, int address, Clock& clock, Clock::TimePoint origin,
                Transcript& transcript);
  VirtualDevice(const VirtualDevice&) = delete;
  VirtualDevice& operator=(const VirtualDevice&) = delete;

  const VirtualDeviceConfig& config() const { return config_; }
  VirtualPanel& panel() { return panel_; }
  const VirtualPanel& panel() const { return panel_; }
  int address() const { return address_; }  // its address on bus 1
  std::string port() const;
  std::string serial() const;

  bool attached() const;
  // Transfers under way fail, later ones are refused, and the device drops out of the count.
  void unplug();
  // Counted and openable again; device objects that had it open must open it anew.
  void replug();
  // Unplugs it once `delay` of clock time has passed from now.
  void unplugAfter(std::chrono::milliseconds delay);
  // Unplugs it as transfer number N starts: that transfer is under way, then fails.
  void unplugAtTransfer(std::uint64_t number);

  void setOpenFailure(OpenFailure failure);
  // Transfer number N fails as soon as it has started.
  void failTransfer(std::uint64_t number);
  // Transfer number N, if it is an out transfer, completes having moved at most `bytes` bytes: the
  // panel takes those, and the host learns that fewer went than it asked.
  void shortenTransfer(std::uint64_t number, std::size_t bytes);
  // Transfer number N never completes: waits for it time out and it must be cancelled.
  void neverCompleteTransfer(std::uint64_t number);
  // From now on, every status read never completes (until turned off).
  void stallStatusReads(bool stall = true);
  // From now on, status reads deliver at most `bytes` bytes; fullStatusReads() ends it.
  void shortStatusReads(std::size_t bytes);
  void fullStatusReads();
  void clearFaults();

  std::uint64_t transfersStarted() const;
  int openAttempts() const;  // every open that reached this device
  int openCount() const;     // the opens that succeeded

  // For the device objects and endpoints of the back end.
  struct OpenResult {
    OpenFailure failure = OpenFailure::none;
    std::uint64_t session = 0;  // names this plug-in; stale once the device is unplugged
  };
  OpenResult open();
  // When the plug-in named by `session` ended (the device was unplugged); none while it lasts.
  std::optional<Clock::TimePoint> sessionEnd(std::uint64_t session) const;
  TransferPlan planTransfer(std::uint64_t session, bool in);
  // When a planned unplug is due, so that a wait can wake for it; none when nothing is planned.
  std::optional<Clock::TimePoint> plannedUnplugTime() const;
  Clock& clock() { return clock_; }
  std::chrono::nanoseconds sinceOrigin(Clock::TimePoint time) const { return time - origin_; }
  Transcript& transcript() { return transcript_; }

 private:
  // Const because a planned unplug is a matter of time: looking at the device is when it shows.
  void unplugLocked(Clock::TimePoint when) const;
  void applyPlannedUnplugLocked() const;

  const VirtualDeviceConfig config_;
  const int address_;
  Clock& clock_;
  const Clock::TimePoint origin_;
  Transcript& transcript_;
  VirtualPanel panel_;

  mutable std::mutex mutex_;
  OpenFailure openFailure_;
  mutable bool attached_ = true;
  std::uint64_t session_ = 1;
  mutable std::vector<Clock::TimePoint> sessionEnds_;  // [i]: when session i + 1 ended
  mutable std::optional<Clock::TimePoint> unplugTime_;
  std::set<std::uint64_t> unplugAtTransfers_;
  std::set<std::uint64_t> failingTransfers_;
  std::set<std::uint64_t> stalledTransfers_;
  std::map<std::uint64_t, std::size_t> shortTransfers_;
  bool statusReadsStall_ = false;
  std::size_t statusLimit_ = kVirtualStatusBytes;
  std::uint64_t transfersStarted_ = 0;
  int openAttempts_ = 0;
  int openCount_ = 0;
};

}  // namespace usbpanel::link
