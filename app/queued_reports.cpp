// SPDX-License-Identifier: MIT
#include "app/queued_reports.h"

#include <QMetaObject>

namespace usbpanel {

QueuedReports::QueuedReports(QObject& context, ReportHandlers handlers)
    : context_(context), handlers_(std::move(handlers)) {}

void QueuedReports::post(std::function<void()> call) {
  QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
}

void QueuedReports::showProgress(int percent) {
  post([this, percent] { handlers_.showProgress(percent); });
}

void QueuedReports::adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) {
  post([this, reported, stepsSent] { handlers_.adoptSettings(reported, stepsSent); });
}

void QueuedReports::linkEnded() {
  post([this] { handlers_.linkEnded(); });
}

}  // namespace usbpanel
