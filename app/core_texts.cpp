// SPDX-License-Identifier: MIT
#include "app/core_texts.h"

#include <QCoreApplication>

namespace usbpanel {

namespace {

// Marked here for the translation tools: the core keeps these texts as plain constants.
[[maybe_unused]] const char* const kMarked[] = {
    QT_TRANSLATE_NOOP("usbpanel::CoreTexts", "对不起, 本程序只支持JPEG和BMP图形格式"),
};

}  // namespace

QString translatedCoreText(const std::string& text) {
  return QCoreApplication::translate("usbpanel::CoreTexts", text.c_str());
}

}  // namespace usbpanel
