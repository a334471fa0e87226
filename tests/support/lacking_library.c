// SPDX-License-Identifier: MIT
// A shared library that loads but has none of the functions a program looks for in it.
int usbpanel_lacking_library(void) { return 0; }
