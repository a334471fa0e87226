// SPDX-License-Identifier: MIT
#pragma once
// The emulated devices work only in a process started with libumockdev-preload in LD_PRELOAD: the
// preload turns the device node's ioctls into calls to the handler in this same process.

namespace usbpanel::testing {

// Starts the program again with the preload in place (and, in an ASan build, the link-order check
// off, since the preload now comes before the ASan runtime), unless it is loaded already or a
// first attempt did not load it. Call it first thing in main.
void reexecUnderUmockdev(char** argv);

// Whether the preload is in this process; tests of emulated devices skip without it.
bool umockdevPreloaded();

// The preload's name, for LD_PRELOAD of a child process that is to see this process's testbed.
const char* umockdevPreloadLibrary();

}  // namespace usbpanel::testing
