// SPDX-License-Identifier: MIT
#pragma once
// Why the panel could not be opened, told so that the operator knows what to do about it.

#include <string>

#include "link/usb_device.h"

namespace usbpanel::link {

enum class OpenStep { find, open, claim, configuration };

struct OpenError {
  OpenStep step = OpenStep::open;
  int code = 0;  // the libusb error
  int bus = 0;
  int address = 0;
  int interface = 0;  // the one a claim was for
};

OpenFailure openFailureFor(int libusbError);

// One sentence with libusb's own words for the error and what to do; a busy panel names the program
// that holds it when /proc shows one.
std::string describeOpenError(const OpenError& error);

// "process 'name' (pid N)" for another process that has the device node open, or "" when none is
// visible to this user. Reads /proc: call it only when an operator asks.
std::string deviceNodeHolder(int bus, int address);

}  // namespace usbpanel::link
