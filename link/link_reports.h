// SPDX-License-Identifier: MIT
#pragma once
// What the link worker tells its owner. Called on the worker's thread; an implementation hands each
// report on (a queued call on the window's thread, say) and never makes the worker wait.

#include <cstdint>

#include "common/display_settings.h"

namespace usbpanel::link {

class LinkReports {
 public:
  virtual ~LinkReports() = default;
  virtual void showProgress(int percent) = 0;
  // `stepsSent`: how many parameter steps had been handed over and sent when the read began.
  virtual void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) = 0;
  virtual void linkEnded() = 0;
};

}  // namespace usbpanel::link
