// SPDX-License-Identifier: MIT
#include "app/core_texts.h"

#include <QCoreApplication>

namespace usbpanel {

// The core's texts (kUnsupportedFileText) have their entries in the context usbpanel::CoreTexts of
// the translation file; the tools cannot find a constant of the core, so the entries are kept by hand.
QString translatedCoreText(const std::string& text) {
  return QCoreApplication::translate("usbpanel::CoreTexts", text.c_str());
}

}  // namespace usbpanel
