// SPDX-License-Identifier: MIT
#include "cli/write_signals.h"

#include <signal.h>

namespace usbpanel::cli {

// Sets both signals to be ignored process-wide, which exec'd programs inherit too.
void ignoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace usbpanel::cli
