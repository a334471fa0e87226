// SPDX-License-Identifier: MIT
#pragma once
// The link worker's reports, turned into queued calls on the thread of a Qt object: in the order
// made, never waited for, and dropped by Qt once that object is gone.

#include <functional>

#include <QObject>

#include "link/link_reports.h"

namespace usbpanel {

struct ReportHandlers {
  std::function<void(int percent)> showProgress;
  std::function<void(DisplaySettings reported, std::uint64_t stepsSent)> adoptSettings;
  std::function<void()> linkEnded;
};

class QueuedReports final : public link::LinkReports {
 public:
  // `context` must outlive every worker that reports here; the handlers run on its thread.
  QueuedReports(QObject& context, ReportHandlers handlers);

  void showProgress(int percent) override;
  void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) override;
  void linkEnded() override;

 private:
  void post(std::function<void()> call);

  QObject& context_;
  ReportHandlers handlers_;
};

}  // namespace usbpanel
