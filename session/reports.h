// SPDX-License-Identifier: MIT
#pragma once
// The worker's reports as values, and the one small interface that carries them from the worker's
// thread to the thread that owns the session.

#include <cstdint>
#include <variant>

#include "common/display_settings.h"
#include "link/link_reports.h"

namespace usbpanel::session {

struct ProgressReport {
  int percent;
};
struct SettingsReport {
  DisplaySettings settings;
  std::uint64_t stepsSent;  // the steps whose command had gone out when the read began
};
struct FrameSentReport {
  link::FrameId frame;
};
struct LinkEndedReport {};
using Report = std::variant<ProgressReport, SettingsReport, FrameSentReport, LinkEndedReport>;

// post() is called on the worker's thread and never waits; the adapter then hands each report to
// Session::deliver on the owner's thread, once, in the order posted. The window's adapter is a queued
// Qt call (app/), the command line's an eventfd (event_fd_hand_off.h).
class ReportHandOff {
 public:
  virtual ~ReportHandOff() = default;
  virtual void post(Report report) = 0;
};

}  // namespace usbpanel::session
