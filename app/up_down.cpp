// SPDX-License-Identifier: MIT
#include "app/up_down.h"

#include <algorithm>

#include "app/accessible_widgets.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace usbpanel {

namespace {
// An arrow held down repeats, as a scroll arrow does: a pause, then steady steps.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;
}  // namespace

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
  installAccessibleWidgets();
  setFocusPolicy(Qt::TabFocus);
  repeat_.setSingleShot(true);
  connect(&repeat_, &QTimer::timeout, this, [this] {
    // A modal box opened meanwhile may have taken the release.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
      release();
      return;
    }
    press(heldArrow_);
    repeat_.start(kRepeatIntervalMs);
  });
}

void UpDown::setRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  position_ = std::clamp(position_, minimum_, maximum_);
}

void UpDown::setPosition(int position) { position_ = std::clamp(position, minimum_, maximum_); }

void UpDown::setAccessibleValue(const QString& value, int maximum) {
  accessibleMaximum_ = maximum;
  if (value == accessibleValue_) return;
  accessibleValue_ = value;
  QAccessibleValueChangeEvent changed(this, value.toInt());
  QAccessible::updateAccessibility(&changed);
}

QSize UpDown::sizeHint() const { return {16, 24}; }

QRect UpDown::arrowRect(Arrow arrow) const {
  const int half = height() / 2;
  return arrow == Arrow::up ? QRect(0, 0, width(), half) : QRect(0, half, width(), height() - half);
}

void UpDown::press(Arrow arrow) {
  // The counter follows the press within its range; the report goes out regardless.
  const int step = arrow == Arrow::up ? 1 : -1;
  int next = position_ + step;
  if (next > maximum_) next = wrap_ ? minimum_ : maximum_;
  if (next < minimum_) next = wrap_ ? maximum_ : minimum_;
  position_ = next;
  emit clicked(arrow);
}

void UpDown::release() {
  repeat_.stop();
  if (held_) {
    held_ = false;
    update();
  }
}

void UpDown::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  heldArrow_ = arrowRect(Arrow::up).contains(event->position().toPoint()) ? Arrow::up : Arrow::down;
  // Reported first: a handler that throws must not leave the arrow repeating.
  press(heldArrow_);
  held_ = true;
  update();
  repeat_.start(kRepeatDelayMs);
}

void UpDown::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) release();
  QWidget::mouseReleaseEvent(event);
}

void UpDown::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) {
    press(Arrow::up);
  } else if (event->key() == Qt::Key_Down) {
    press(Arrow::down);
  } else {
    QWidget::keyPressEvent(event);
  }
}

void UpDown::changeEvent(QEvent* event) {
  // A group disabled while an arrow is held must not keep it repeating.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) release();
  QWidget::changeEvent(event);
}

void UpDown::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (const Arrow arrow : {Arrow::up, Arrow::down}) {
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = arrowRect(arrow);
    const bool sunken = held_ && heldArrow_ == arrow;
    button.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);

    QStyleOption indicator;
    indicator.initFrom(this);
    indicator.rect = button.rect.adjusted(2, 1, -2, -1);
    if (sunken) indicator.rect.translate(1, 1);
    style()->drawPrimitive(arrow == Arrow::up ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                           &indicator, &painter, this);
  }
  // Only while it has the focus, so that the look without it stays as it was.
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(2, 2, -2, -2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

}  // namespace usbpanel
