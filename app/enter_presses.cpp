// SPDX-License-Identifier: MIT
#include "app/enter_presses.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace usbpanel {

void EnterPresses::watch(QAbstractButton* button) { button->installEventFilter(this); }

bool EnterPresses::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  // Enter on the number pad carries KeypadModifier; left in, it would fail the no-modifier test
  // below.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  auto* button = qobject_cast<QAbstractButton*>(watched);
  // A held key repeats its press events; refusing the repeats gives one click per press.
  if (!enter || modifiers != Qt::NoModifier || button == nullptr || !button->isEnabled() || key->isAutoRepeat()) {
    return QObject::eventFilter(watched, event);
  }
  button->click();
  // True ends the event here, so the button does not handle the same press again.
  return true;
}

}  // namespace usbpanel
