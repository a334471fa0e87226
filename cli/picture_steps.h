// SPDX-License-Identifier: MIT
#pragma once
// What the window's open button and placement arrows do, driven from the command line.

#include <functional>
#include <string>

#include "session/tool_state.h"
#include "picture/fit_plan.h"
#include "picture/picture_file.h"

namespace usbpanel::cli {

struct PictureRequest {
  std::string path;
  unsigned x = 0;  // presses of the X up-arrow
  unsigned y = 0;  // presses of the Y up-arrow
  FitOptions fit;
  // A JPEG whose data ends before its picture does is refused rather than filled in (a file still
  // being written, under --watch), without libjpeg's warnings.
  bool wholeOnly = false;
  bool fast = false;  // JpegOptions::fast
  // Where libjpeg's warnings go ("JPEG warning #N: ..."); standard error when not set.
  std::function<void(const std::string&)> warning;
};

// The refusal of a file that is no picture this tool reads; `subject` names it ("Standard input").
std::string notAPictureText(const std::string& subject);
// The command line opens a picture by what it holds (JPEG, BMP or PNG), whatever its name. Throws
// CliFailure(kExitUsage) with notAPictureText(subject), and usbpanel::Error when the file cannot be
// opened.
PictureKind pictureKindToOpen(const std::string& path, const std::string& subject);

// Opens the picture as the open button does with that file chosen, but by its content, then
// presses the arrows.
// Throws CliFailure: a refused name or a stretched picture asked to move is bad usage, a file that
// cannot be read or decoded a failure.
void preparePicture(ToolState& state, const PictureRequest& request);

}  // namespace usbpanel::cli
