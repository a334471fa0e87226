// SPDX-License-Identifier: MIT
#pragma once
// The program's own exception type: its message is meant for the operator.

#include <stdexcept>
#include <string>

namespace usbpanel {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace usbpanel
