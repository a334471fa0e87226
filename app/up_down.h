// SPDX-License-Identifier: MIT
#pragma once
// A free-standing pair of arrow buttons, one above the other, that tells which arrow was pressed.
// It keeps a counter with a range and a position, as such a control does, but nothing reads them:
// every press is reported, also at an end of the range.

#include <QTimer>
#include <QWidget>

#include "picture/picture_session.h"

namespace usbpanel {

class UpDown : public QWidget {
  Q_OBJECT

 public:
  explicit UpDown(QWidget* parent = nullptr);

  void setRange(int minimum, int maximum);
  void setPosition(int position);
  void setWrap(bool wrap) { wrap_ = wrap; }
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int position() const { return position_; }
  bool wrap() const { return wrap_; }

  QSize sizeHint() const override;

  // What a screen reader hears as its value: the setting it steps, as the window shows it.
  void setAccessibleValue(const QString& value, int maximum);
  const QString& accessibleValue() const { return accessibleValue_; }
  int accessibleMaximum() const { return accessibleMaximum_; }
  // A press of one arrow, as a click or a key would make it.
  void pressArrow(Arrow arrow) { press(arrow); }

 signals:
  void clicked(usbpanel::Arrow arrow);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QRect arrowRect(Arrow arrow) const;
  void press(Arrow arrow);
  void release();

  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  bool wrap_ = false;
  bool held_ = false;
  Arrow heldArrow_ = Arrow::up;
  QTimer repeat_;
  QString accessibleValue_ = QStringLiteral("0");
  int accessibleMaximum_ = 0;
};

}  // namespace usbpanel
