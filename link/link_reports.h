// SPDX-License-Identifier: MIT
#pragma once
// What the link worker tells its owner. Called on the worker's thread; an implementation hands each
// report on (a queued call on the window's thread, say) and never makes the worker wait.

#include <cstdint>

#include "common/display_settings.h"

namespace usbpanel::link {

// Which download a frame came from: the hand-over numbers them from 1, so 0 is none.
using FrameId = std::uint64_t;

class LinkReports {
 public:
  virtual ~LinkReports() = default;
  // Before each chunk: 0 before the last one, which is still to go.
  virtual void showProgress(int percent) = 0;
  // `stepsSent`: how many parameter steps had been handed over and sent when the read began.
  virtual void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) = 0;
  // Once the last transfer of frame `frame` has completed: the whole frame is on the panel. A frame
  // replaced by a later download before its end never gets this report.
  virtual void frameSent(FrameId frame) = 0;
  virtual void linkEnded() = 0;
};

}  // namespace usbpanel::link
