// SPDX-License-Identifier: MIT
#pragma once
// A picture of the command line opened by its content, fitted and placed as --fit, --rotate and the
// placement presses ask.

#include <functional>
#include <string>

#include <usbpanel/picture.h>

namespace usbpanel::cli {

struct PictureRequest {
  std::string path;
  unsigned x = 0;  // presses of the X up-arrow
  unsigned y = 0;  // presses of the Y up-arrow
  // The fit, rotation, background, EXIF and --fast; its x and y are not used.
  SendOptions fit;
  // Where the JPEG decoder's warnings go ("JPEG warning #N: ..."); standard error when not set.
  std::function<void(const std::string&)> warning;
};

// Throws CliFailure: a file that is no picture or a stretched picture asked to move is bad usage, a
// file that cannot be read or decoded a failure.
FittedPicture preparePicture(const PictureRequest& request);

}  // namespace usbpanel::cli
