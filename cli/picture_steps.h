// SPDX-License-Identifier: MIT
#pragma once
// What the window's open button and placement arrows do, driven from the command line.

#include <string>

#include "session/tool_state.h"
#include "picture/fit_plan.h"

namespace usbpanel::cli {

// The open button's refusal of a file name (kUnsupportedFileText), as the command line says it.
inline constexpr const char* kUnsupportedFileMessage = "Sorry, only JPEG (.jpg) and BMP (.bmp) pictures are supported";

struct PictureRequest {
  std::string path;
  unsigned x = 0;  // presses of the X up-arrow
  unsigned y = 0;  // presses of the Y up-arrow
  FitOptions fit;
};

// Opens the picture as the open button does with that file chosen, then presses the arrows.
// Throws CliFailure: a refused name or a stretched picture asked to move is bad usage, a file that
// cannot be read or decoded a failure.
void preparePicture(ToolState& state, const PictureRequest& request);

}  // namespace usbpanel::cli
