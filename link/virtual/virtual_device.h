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
  std::string serial{};  // its serial number string; empty: "VP" and its address in 4 digits
};

// What an injected fault did, for a test to tell that it hit the transfer it aimed at.
enum class FaultEffect {
  fails,          // failed at once, or was cancelled, moving a prefix of its bytes or none
  timesOut,       // never completed: waited for, then cancelled
  shortOut,       // completed without error having moved fewer bytes than asked
  stall,          // failed with a stall: its endpoint is halted from then on
  halted,         // failed at once with a stall, its endpoint being halted
  haltCleared,    // a halted endpoint was cleared (number: the transfers started before)
  late,           // completed at the moment the wait for it gave up
  slow,           // completed, later than the link speed says but within the time-out
  statusBytes,    // a status read brought the bytes set up in place of the panel's report
  statusShort,    // a status read brought fewer bytes than the report holds
  statusStalled,  // a status read never completed
  babble,         // a status read brought more than asked: it failed, its buffer filled
  statusError,    // a status read failed with an error
  unplugged,      // failed or was refused because the device had gone
};
inline constexpr std::size_t kFaultEffectCount = 14;

struct FaultHit {
  std::uint64_t number = 0;  // of the transfer it hit
  FaultEffect effect = FaultEffect::fails;
  std::uint8_t endpoint = 0;
  std::size_t length = 0;  // the bytes the host asked the transfer to move
};

// How the next status read fails.
enum class StatusFault { error, babble, stall };

// What becomes of one transfer, settled when it starts.
struct TransferPlan {
  std::uint64_t number = 0;  // its place among all transfers started on this device, from 1
  bool sessionAlive = false;  // false: the device went away since it was opened; the start is refused
  bool fails = false;         // completes at once, with an error (a stall when `stalls`)
  bool stalls = false;
  bool neverCompletes = false;
  bool completesLate = false;  // completes as the wait for it gives up
  bool babbles = false;        // an in transfer that brings more than asked and fails
  std::optional<std::chrono::milliseconds> duration;  // set: takes this long, whatever the speed
  std::size_t movedOnFailure = 0;                  // bytes of an out transfer that go before it fails
  std::size_t statusLimit = kVirtualStatusBytes;  // most bytes an in transfer delivers
  std::optional<std::vector<std::uint8_t>> statusBytes;  // set: what an in transfer delivers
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
  // Counted and openable again, its panel idle and no endpoint halted, as after power-up; device
  // objects that had it open must open it anew.
  void replug();
  // Unplugs it once `delay` of clock time has passed from now.
  void unplugAfter(std::chrono::milliseconds delay);
  // Unplugs it as transfer number N starts: that transfer is under way, then fails.
  void unplugAtTransfer(std::uint64_t number);
  // Unplugs it as the next out transfer starts, whatever reads go before it: the link then ends at
  // the host's next command however soon or late the host gets to it.
  void unplugAtNextOut();

  void setOpenFailure(OpenFailure failure);
  // Transfer number N fails as soon as it has started; an out transfer moves its first `moved`
  // bytes (at most all) first, and the panel takes them as a cut transfer.
  void failTransfer(std::uint64_t number, std::size_t moved = 0);
  // Transfer number N, if it is an out transfer, completes having moved at most `bytes` bytes: the
  // panel takes those, and the host learns that fewer went than it asked.
  void shortenTransfer(std::uint64_t number, std::size_t bytes);
  // Transfer number N never completes: waits for it time out and it must be cancelled; an out
  // transfer has moved its first `moved` bytes by then.
  void neverCompleteTransfer(std::uint64_t number, std::size_t moved = 0);
  // Transfer number N fails with a stall, and its endpoint stays halted until the host clears it:
  // every transfer on it fails at once meanwhile.
  void stallTransfer(std::uint64_t number);
  // The endpoint is halted now, as an earlier program or link may have left it.
  void haltEndpoint(std::uint8_t endpoint);
  bool halted(std::uint8_t endpoint) const;
  int haltsCleared() const;  // clears that found their endpoint halted
  // Transfer number N completes whole, but only as the wait for it gives up.
  void completeLate(std::uint64_t number);
  // Transfer number N takes `duration` of clock time to complete.
  void slowTransfer(std::uint64_t number, std::chrono::milliseconds duration);
  // From now on, every status read never completes (until turned off).
  void stallStatusReads(bool stall = true);
  // From now on, status reads deliver at most `bytes` bytes; fullStatusReads() ends it.
  void shortStatusReads(std::size_t bytes);
  void fullStatusReads();
  // From now on, status reads bring these bytes (up to what is asked) in place of the report.
  void answerStatusWith(std::vector<std::uint8_t> bytes);
  // The next status read fails that way.
  void failNextStatusRead(StatusFault fault);
  // Every fault set up is dropped; what was halted stays halted.
  void clearFaults();
  // Every fault that took effect, oldest first.
  std::vector<FaultHit> faultHits() const;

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
  TransferPlan planTransfer(std::uint64_t session, std::uint8_t endpoint, std::size_t length);
  // The host's clear of a halt; false when the device has gone since `session` began.
  bool clearHalt(std::uint64_t session, std::uint8_t endpoint);
  // A transfer failed or was refused because the device had gone.
  void noteUnplugged(std::uint64_t number, std::uint8_t endpoint, std::size_t length);
  // When a planned unplug is due, so that a wait can wake for it; none when nothing is planned.
  std::optional<Clock::TimePoint> plannedUnplugTime() const;
  Clock& clock() { return clock_; }
  std::chrono::nanoseconds sinceOrigin(Clock::TimePoint time) const { return time - origin_; }
  Transcript& transcript() { return transcript_; }

 private:
  // Const because a planned unplug is a matter of time: looking at the device is when it shows.
  void unplugLocked(Clock::TimePoint when) const;
  void applyPlannedUnplugLocked() const;
  void hitLocked(std::uint64_t number, FaultEffect effect, std::uint8_t endpoint, std::size_t length);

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
  bool unplugAtNextOut_ = false;
  std::map<std::uint64_t, std::size_t> failingTransfers_;  // number: bytes moved first
  std::map<std::uint64_t, std::size_t> stalledTransfers_;  // never completing; bytes moved by the cancel
  std::map<std::uint64_t, std::size_t> shortTransfers_;
  std::set<std::uint64_t> stallingTransfers_;
  std::set<std::uint64_t> lateTransfers_;
  std::map<std::uint64_t, std::chrono::milliseconds> slowTransfers_;
  std::set<std::uint8_t> halted_;
  int haltsCleared_ = 0;
  bool statusReadsStall_ = false;
  std::size_t statusLimit_ = kVirtualStatusBytes;
  std::optional<std::vector<std::uint8_t>> statusBytes_;
  std::optional<StatusFault> nextStatusFault_;
  std::vector<FaultHit> hits_;
  std::uint64_t transfersStarted_ = 0;
  int openAttempts_ = 0;
  int openCount_ = 0;
};

}  // namespace usbpanel::link
