// SPDX-License-Identifier: MIT
#pragma once
// Panel1: a lowered outer bevel, a border of the face colour and a lowered inner bevel around its
// content, drawn three-dimensional whatever the style.

#include <QFrame>

namespace usbpanel {

class BevelPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kBevelWidth = 1;
  static constexpr int kBorderWidth = 5;
  // From the panel's edge to its content: outer bevel, border, inner bevel.
  static constexpr int kContentInset = kBevelWidth + kBorderWidth + kBevelWidth;

  explicit BevelPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace usbpanel
