// SPDX-License-Identifier: MIT
#include "app/core_texts.h"

#include <QCoreApplication>

#include "common/core_text.h"

namespace usbpanel {

// The core's texts (common/core_text.h) have their entries in the context kCoreTextContext.
QString translatedCoreText(const std::string& text) {
  return QCoreApplication::translate(kCoreTextContext.data(), text.c_str());
}

}  // namespace usbpanel
