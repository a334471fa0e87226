// SPDX-License-Identifier: MIT
#include "app/demo_windows.h"

#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "app/Unit1.h"
#include "app/demo_placement.h"
#include "app/virtual_panel_window.h"

namespace usbpanel {

namespace {

constexpr int kWaitMs = 20;
constexpr int kMaxWaits = 100;

// The monitor's frame at one zoom, measured by setting it: the layout decides the size.
QSize frameAt(VirtualPanelWindow& monitor, bool actual) {
  monitor.setActualSize(actual);
  monitor.adjustSize();
  const QSize decoration = monitor.frameGeometry().size() - monitor.geometry().size();
  return monitor.sizeHint() + decoration;
}

}  // namespace

DemoWindows::DemoWindows(TForm1& form, VirtualPanelWindow& monitor) : form_(form), monitor_(monitor) {
  monitor_.installEventFilter(this);
  // After the operator window has centred itself, which waits for its frame in the same way.
  QTimer::singleShot(0, this, [this] { place(); });
}

void DemoWindows::place() {
  const QScreen* screen = form_.screen();
  if (screen == nullptr) return;
  // A Wayland compositor places every window itself and ignores a move: the monitor opens where the
  // compositor puts new windows, and the operator moves it aside.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  // A window manager places a window as it maps it, over any move made before: wait for both to
  // be on the screen, for a while.
  const bool mapped = form_.windowHandle() != nullptr && form_.windowHandle()->isExposed() &&
                      monitor_.windowHandle() != nullptr && monitor_.windowHandle()->isExposed();
  if (!mapped && ++waits_ < kMaxWaits) {
    QTimer::singleShot(kWaitMs, this, [this] { place(); });
    return;
  }
  const QSize actual = frameAt(monitor_, true);
  const QSize half = frameAt(monitor_, false);
  // The controls' column, from the frame's left edge.
  const int controlsLeft = form_.GroupBox1->mapTo(&form_, QPoint(0, 0)).x() + form_.geometry().left() -
                           form_.frameGeometry().left();
  const DemoPlacement placement =
      placeDemoWindows(screen->availableGeometry(), form_.frameGeometry(), controlsLeft, actual, half);
  monitor_.setActualSize(placement.actualSize);
  form_.move(placement.form);
  monitor_.move(placement.monitor);
}

bool DemoWindows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &monitor_ && event->type() == QEvent::Close) {
    // The operator window's close waits for its link worker and ends the run.
    form_.close();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace usbpanel
