// SPDX-License-Identifier: MIT
#pragma once
// The look under which the window's fixed layout fits: the widget style and the window's font.

#include <QFont>

class QApplication;

namespace usbpanel {

// Group-box captions sit on the frame line and the controls keep their stored sizes under it.
inline constexpr const char* kWindowStyleName = "Windows";
inline constexpr int kWindowFontPixels = 12;

// Sets the style for the whole application, dialogs included.
void applyWindowStyle(QApplication& application);

// A 12-pixel Song face, drawn without smoothing so that its bitmaps show crisp.
QFont windowFont();

}  // namespace usbpanel
