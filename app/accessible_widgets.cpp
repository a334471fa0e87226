// SPDX-License-Identifier: MIT
#include "app/accessible_widgets.h"

#include <mutex>

#include <QAccessibleWidget>

#include "app/link_indicator.h"
#include "app/up_down.h"

namespace usbpanel {

namespace {

// Lets assistive tools read and work the window's own widgets. installAccessibleWidgets()
// registers factory(), which Qt calls with a class name and an object and which answers with a
// matching interface or null. The interfaces store no value: each question is put to the widget at
// that moment, and an action goes back to it as an arrow press.
class AccessibleUpDown final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleUpDown(UpDown* upDown) : QAccessibleWidget(upDown, QAccessible::SpinBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return upDown()->accessibleValue();
    return QAccessibleWidget::text(kind);
  }
  // Qt finds the numeric value only through this cast. The static_cast is needed because the
  // second base class lies at another address than the object's first.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The value is the setting the arrows step, which only the arrows change.
  QVariant currentValue() const override { return upDown()->accessibleValue().toInt(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return upDown()->accessibleMaximum(); }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

  QStringList actionNames() const override {
    return {increaseAction(), decreaseAction()} ;
  }
  void doAction(const QString& action) override {
    // pressArrow() is called directly, without the mouse events that Qt withholds from a disabled
    // widget, so the check has to be made here.
    if (!upDown()->isEnabled()) return;
    if (action == increaseAction()) upDown()->pressArrow(Arrow::up);
    if (action == decreaseAction()) upDown()->pressArrow(Arrow::down);
  }

 private:
  UpDown* upDown() const { return static_cast<UpDown*>(widget()); }
};

class AccessibleLamp final : public QAccessibleWidget {
 public:
  // A picture to a screen reader; its description says what the link does now.
  explicit AccessibleLamp(LinkIndicator* lamp) : QAccessibleWidget(lamp, QAccessible::Graphic) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return static_cast<LinkIndicator*>(widget())->accessibleValue();
    return QAccessibleWidget::text(kind);
  }
};

// The names must match the meta-object's, namespace included; the casts rely on that match.
// Renaming a class means changing its string here.
QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (className == QLatin1String("usbpanel::UpDown")) return new AccessibleUpDown(static_cast<UpDown*>(object));
  if (className == QLatin1String("usbpanel::LinkIndicator")) {
    return new AccessibleLamp(static_cast<LinkIndicator*>(object));
  }
  // The two windows are plain widgets: told as windows, their titles as their names.
  if ((className == QLatin1String("usbpanel::TForm1") || className == QLatin1String("usbpanel::VirtualPanelWindow")) &&
      object->isWidgetType()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  // Null tells Qt to look further, so other widgets keep their standard interfaces.
  return nullptr;
}

}  // namespace

void installAccessibleWidgets() {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(factory); });
}

}  // namespace usbpanel
