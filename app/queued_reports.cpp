// SPDX-License-Identifier: MIT
#include "app/queued_reports.h"

#include <QMetaObject>

namespace usbpanel {

// Copies each report into a queued call on the context's thread, so post() returns without running
// the callback, even when called on that same thread.
QueuedReports::QueuedReports(QObject& context, std::function<void(const session::Report&)> deliver)
    : context_(context), deliver_(std::move(deliver)) {}

// The queued call uses this object's callback, so this object must outlive the calls still
// waiting.
void QueuedReports::post(session::Report report) {
  QMetaObject::invokeMethod(&context_, [this, report] { deliver_(report); }, Qt::QueuedConnection);
}

}  // namespace usbpanel
