// SPDX-License-Identifier: MIT
#pragma once
// The faults a soak cycle can pick, one per cycle.

#include <array>
#include <cstddef>

namespace usbpanel::soak {

enum class Fault {
  none,
  chunkFails,
  chunkTimesOut,
  chunkIsShort,
  unplugAtChunk,
  unplugFromWorker,
  unplugFromAnotherThread,
  unplugAfterDelay,
  shortStatusReads,
  stalledStatusReads,
  secondDownload,
  stepMidStream,
};

inline constexpr std::size_t kFaultCount = 12;

inline constexpr std::array<const char*, kFaultCount> kFaultNames = {
    "none",
    "chunk fails",
    "chunk times out",
    "chunk is short",
    "unplug at a chunk",
    "unplug from the worker",
    "unplug from another thread",
    "unplug after a delay",
    "short status reads",
    "stalled status reads",
    "second download mid-stream",
    "step mid-stream",
};

constexpr const char* faultName(Fault fault) { return kFaultNames[static_cast<std::size_t>(fault)]; }

// Faults after which the link must end, and those that unplug the panel.
constexpr bool endsLink(Fault fault) {
  return fault != Fault::none && fault != Fault::shortStatusReads && fault != Fault::secondDownload &&
         fault != Fault::stepMidStream;
}
constexpr bool unplugs(Fault fault) {
  return fault == Fault::unplugAtChunk || fault == Fault::unplugFromWorker || fault == Fault::unplugFromAnotherThread ||
         fault == Fault::unplugAfterDelay;
}

}  // namespace usbpanel::soak
