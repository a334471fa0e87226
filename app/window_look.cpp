// SPDX-License-Identifier: MIT
#include "app/window_look.h"

#include <QApplication>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>

#include "common/error.h"

namespace usbpanel {

void applyWindowStyle(QApplication& application) {
  QStyle* style = QStyleFactory::create(QString::fromUtf8(kWindowStyleName));
  if (style == nullptr) {
    throw Error(std::string("The Qt widget style \"") + kWindowStyleName +
                "\" is missing; install the Qt 6 base libraries (scripts/setup).");
  }
  application.setStyle(style);
}

QFont windowFont() {
  QFont font;
  // The usual Song face first, then free CJK serif faces, then the sans faces that the package's
  // font dependency may have brought instead.
  font.setFamilies({QStringLiteral("SimSun"), QString::fromUtf8("宋体"), QStringLiteral("AR PL UMing CN"),
                    QStringLiteral("AR PL SungtiL GB"), QStringLiteral("Noto Serif CJK SC"),
                    QStringLiteral("Source Han Serif SC"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("serif")});
  font.setPixelSize(kWindowFontPixels);
  font.setWeight(QFont::Normal);
  font.setStyle(QFont::StyleNormal);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace usbpanel
