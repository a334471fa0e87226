// SPDX-License-Identifier: MIT
// The least a program on libusbpanel.so.0 does: load it and print its version. bench/start-up times its
// start against /bin/true, as it does usbpanel-cli --version.
#include <usbpanel/usbpanel.h>

#include <cstdio>

int main() { std::printf("libusbpanel %s\n", usbpanel::version()); }
