// SPDX-License-Identifier: MIT
#pragma once
// The layers' errors as the API's one exception: a target refused is bad usage, one that cannot be
// written or read, a failure.

#include <usbpanel/error.h>

#include "common/error.h"
#include "common/output_target.h"

namespace usbpanel::library {

template <typename Work>
void asPanelError(Work work) {
  try {
    work();
  } catch (const OutputRefused& refused) {
    throw PanelError(ErrorCode::usage, refused.what());
  } catch (const Error& error) {
    throw PanelError(ErrorCode::failed, error.what());
  }
}

}  // namespace usbpanel::library
