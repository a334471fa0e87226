// SPDX-License-Identifier: MIT
#pragma once
// The demo's two windows as one: the monitor placed beside the operator window and kept on the
// screen when it changes size, and closing either window ends the demo.

#include <QObject>

namespace usbpanel {

class TForm1;
class VirtualPanelWindow;

class DemoWindows final : public QObject {
  Q_OBJECT

 public:
  // Both windows must outlive this object; call once both are shown.
  DemoWindows(TForm1& form, VirtualPanelWindow& monitor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  TForm1& form_;
  VirtualPanelWindow& monitor_;
  int waits_ = 0;
};

}  // namespace usbpanel
