// SPDX-License-Identifier: MIT
#pragma once
// usbpanel-cli encode: the bytes a download would put on the wire, written to a file.

#include <string>

#include "cli/picture_steps.h"
#include <usbpanel/picture.h>

namespace usbpanel::cli {

struct EncodeRequest {
  PictureRequest picture;
  Settings settings;
  std::string output;  // see usbpanel/files.h: "-" is standard output
};

// The 64-byte command packet followed by the pixel stream. Throws CliFailure.
void runEncode(const EncodeRequest& request);

}  // namespace usbpanel::cli
