// SPDX-License-Identifier: MIT
#pragma once
// Writes that fail end in an error, never in a signal: SIGPIPE (a reader that has gone) and SIGXFSZ
// (ulimit -f) are ignored for the whole run, so that every write reports EPIPE or EFBIG, the
// output's temporary is removed and the old file is kept, as on a full disk.

namespace usbpanel::cli {

// First thing in main: before anything is written, and before any thread that inherits it.
void ignoreWriteSignals();

}  // namespace usbpanel::cli
