// SPDX-License-Identifier: MIT
#pragma once
// The session's hand-off for the window: each report posted on the worker's thread becomes a queued
// call on the thread of a Qt object, in the order made, never waited for, and dropped by Qt once that
// object is gone.

#include <functional>

#include <QObject>

#include "session/reports.h"

namespace usbpanel {

class QueuedReports final : public session::ReportHandOff {
 public:
  // `context` must outlive every worker that reports here; `deliver` runs on its thread.
  QueuedReports(QObject& context, std::function<void(const session::Report&)> deliver);

  void post(session::Report report) override;

 private:
  QObject& context_;
  std::function<void(const session::Report&)> deliver_;
};

}  // namespace usbpanel
