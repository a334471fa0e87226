// SPDX-License-Identifier: MIT
#pragma once
// The busy cursor over every window of the program while it lives.

#include <QGuiApplication>

namespace usbpanel {

class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace usbpanel
