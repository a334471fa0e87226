// SPDX-License-Identifier: MIT
#pragma once
// A text of the core that a front end shows as it is and the window shows in its language. Written
// coreText("usbpanel::CoreTexts", "text") where the core defines it: the window's translation step
// takes coreText for QT_TRANSLATE_NOOP (app/CMakeLists.txt), so it finds the text there and keeps
// its entry; the program gets the text alone.

#include <string_view>

namespace usbpanel {

// The translation file's context for the core's texts.
inline constexpr std::string_view kCoreTextContext = "usbpanel::CoreTexts";

// The context is spelled out at each text because the translation step reads literals only; any
// other context than kCoreTextContext does not compile.
consteval const char* coreText(std::string_view context, const char* text) {
  if (context != kCoreTextContext) throw "a core text's context is kCoreTextContext";
  return text;
}

}  // namespace usbpanel
