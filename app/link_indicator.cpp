// SPDX-License-Identifier: MIT
#include "app/link_indicator.h"

#include <QAccessible>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "app/accessible_widgets.h"

#include "common/error.h"

namespace usbpanel {

namespace {

// The eight colours of components 0 and 128, silver, then the seven of 0 and 255 other than black.
const QList<QRgb> kStandardPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
    qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

constexpr int kLegendLeft = 28;
constexpr int kLegendPixels = 13;

int paletteIndex(QRgb colour) {
  const auto index = kStandardPalette.indexOf(colour | 0xFF000000u);
  if (index < 0) throw Error("The link lamp's colour is not one of the 16 standard colours.");
  return static_cast<int>(index);
}

QFont legendFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif"),
                    QStringLiteral("Liberation Serif"), QStringLiteral("serif")});
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(kLegendPixels);
  font.setBold(true);
  // Two colours only: a smoothed edge would have no place in the palette.
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace

QImage makeIndicatorPicture() {
  // The legend is drawn in true colour, then every dark pixel becomes black and the rest background.
  QImage drawn(kIndicatorWidth, kIndicatorHeight, QImage::Format_RGB32);
  drawn.fill(Qt::white);
  {
    QPainter painter(&drawn);
    painter.setFont(legendFont());
    painter.setPen(Qt::black);
    painter.drawText(QRect(kLegendLeft, 0, kIndicatorWidth - kLegendLeft, kIndicatorHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(kIndicatorLegend));
  }

  QImage picture(kIndicatorWidth, kIndicatorHeight, QImage::Format_Indexed8);
  picture.setColorTable(kStandardPalette);
  const int black = paletteIndex(kLampDown);
  const int background = paletteIndex(kIndicatorBackground);
  for (int y = 0; y < kIndicatorHeight; ++y) {
    for (int x = 0; x < kIndicatorWidth; ++x) {
      picture.setPixel(x, y, qGray(drawn.pixel(x, y)) < 128 ? black : background);
    }
  }
  fillLamp(picture, kLampDown);
  return picture;
}

void fillLamp(QImage& picture, QRgb colour) {
  const int index = paletteIndex(colour);
  for (int y = kLampRect.top(); y <= kLampRect.bottom(); ++y) {
    for (int x = kLampRect.left(); x <= kLampRect.right(); ++x) picture.setPixel(x, y, index);
  }
}

LinkIndicator::LinkIndicator(QWidget* parent) : QWidget(parent), picture_(makeIndicatorPicture()) {
  setFixedSize(picture_.size());
  installAccessibleWidgets();
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Reached with Tab so that a screen reader can read the lamp; a key does nothing on it.
  setFocusPolicy(Qt::TabFocus);
}

void LinkIndicator::setAccessibleValue(const QString& value) {
  if (value == accessibleValue_) return;
  accessibleValue_ = value;
  QAccessibleValueChangeEvent changed(this, value);
  QAccessible::updateAccessibility(&changed);
}

void LinkIndicator::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void LinkIndicator::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void LinkIndicator::showLink(bool up) {
  fillLamp(picture_, up ? kLampUp : kLampDown);
  update();
}

void LinkIndicator::paintEvent(QPaintEvent*) {
  // The stored picture keeps its grey; only the shown copy lets the group's face through.
  QImage shown = picture_;
  QList<QRgb> colours = shown.colorTable();
  colours[paletteIndex(kIndicatorBackground)] = qRgba(128, 128, 128, 0);
  shown.setColorTable(colours);
  QPainter painter(this);
  painter.drawImage(0, 0, shown);
  // Only while it has the focus, so that the look without it stays as stored.
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = kLampRect.adjusted(-2, -2, 2, 2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

}  // namespace usbpanel
