// SPDX-License-Identifier: MIT
#pragma once
// Qt aborts the process when its platform cannot start (no display, or one that does not answer).
// While the application object is being made, this turns that into one clear line on stderr and
// exit code 1; Qt's own platform messages are held back, and passed on if the start succeeds.

namespace usbpanel {

inline constexpr int kNoDisplayExitCode = 1;

class DisplayGuard {
 public:
  // From the application object's initialiser, before QApplication is made; returns `argc`.
  static int& enter(int& argc, const char* program);
  // Once QApplication stands: Qt's messages go their usual way again.
  static void leave();
};

}  // namespace usbpanel
