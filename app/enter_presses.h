// SPDX-License-Identifier: MIT
#pragma once
// Enter (and Return) presses the focused push button, as Space does. Qt gives Enter to a button
// only when it is a default button, which would also change how the button is drawn.

#include <QObject>

class QAbstractButton;

namespace usbpanel {

class EnterPresses final : public QObject {
  Q_OBJECT

 public:
  explicit EnterPresses(QObject* parent = nullptr) : QObject(parent) {}
  void watch(QAbstractButton* button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace usbpanel
