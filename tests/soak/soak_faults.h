// SPDX-License-Identifier: MIT
#pragma once
// The faults a soak cycle can pick, one per cycle.

#include <array>
#include <cstddef>

namespace usbpanel::soak {

enum class Fault {
  none,
  // Aimed at one transfer of the first download: the probe, the picture command, a chunk or the
  // stream's last transfer (0 bytes included).
  transferFails,         // at once; an out transfer may have moved part of its bytes
  transferTimesOut,      // never completes and is cancelled, part of it perhaps moved
  transferIsShort,       // completes without error having moved fewer bytes than asked
  transferStalls,        // the out endpoint answers it with a STALL and stays halted
  transferCompletesLate,  // completes as the host's wait gives up
  unplugAtTransfer,
  slowTransfers,  // several transfers of the download take up to 1999 ms each
  unplugFromWorker,
  unplugFromAnotherThread,
  unplugAfterDelay,
  haltedAtLinkStart,  // one endpoint or both halted before the link, as an earlier program may leave them
  shortStatusReads,
  stalledStatusReads,  // never complete
  statusReadStalls,    // the in endpoint answers with a STALL
  statusReadBabbles,   // brings more than asked
  statusReadFails,     // an error other than a time-out
  statusAnyBytes,      // reports of any byte values
  openRefusedOnRediscovery,  // busy or refused for a few ticks after a replug, then free
  twoPanels,                 // the first one linked, then unplugged: the other one is found
  secondDownload,
  stepMidStream,
};

inline constexpr std::size_t kFaultCount = 22;

inline constexpr std::array<const char*, kFaultCount> kFaultNames = {
    "none",
    "transfer fails",
    "transfer times out",
    "transfer is short",
    "transfer stalls",
    "transfer completes late",
    "unplug at a transfer",
    "slow transfers",
    "unplug from the worker",
    "unplug from another thread",
    "unplug after a delay",
    "halted at link start",
    "short status reads",
    "stalled status reads",
    "status read stalls",
    "status read babbles",
    "status read fails",
    "status of any bytes",
    "open refused on rediscovery",
    "two panels",
    "second download mid-stream",
    "step mid-stream",
};

constexpr const char* faultName(Fault fault) { return kFaultNames[static_cast<std::size_t>(fault)]; }

// Faults aimed at a numbered transfer of the first download.
constexpr bool aimedAtATransfer(Fault fault) {
  return fault == Fault::transferFails || fault == Fault::transferTimesOut || fault == Fault::transferIsShort ||
         fault == Fault::transferStalls || fault == Fault::transferCompletesLate || fault == Fault::unplugAtTransfer ||
         fault == Fault::slowTransfers;
}

// Faults that unplug the panel the link runs on.
constexpr bool unplugs(Fault fault) {
  return fault == Fault::unplugAtTransfer || fault == Fault::unplugFromWorker ||
         fault == Fault::unplugFromAnotherThread || fault == Fault::unplugAfterDelay ||
         fault == Fault::openRefusedOnRediscovery || fault == Fault::twoPanels;
}

}  // namespace usbpanel::soak
