// SPDX-License-Identifier: MIT
#pragma once
// A message box for what the operator has to act on outside the window: its text can be selected,
// its commands copied with one button, and the back end's own words wait behind "Show Details".

#include <memory>

#include <QString>

class QMessageBox;
class QWidget;

namespace usbpanel {

struct Notice {
  QString text;      // what happened and what to do
  QString commands;  // one a line, for a terminal; empty: no copy button
  QString details;   // empty: no details
};

// The box, not yet shown; the copy button leaves it open.
std::unique_ptr<QMessageBox> makeNoticeBox(QWidget* parent, const Notice& notice);

}  // namespace usbpanel
