// SPDX-License-Identifier: MIT
#pragma once
// The texts that the core (which knows no Qt) hands the window to show, in the window's language.

#include <string>

#include <QString>

namespace usbpanel {

// The translation of a core text; any other text as it is.
QString translatedCoreText(const std::string& text);

}  // namespace usbpanel
