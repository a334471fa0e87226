// SPDX-License-Identifier: MIT
#pragma once
// Opening a picture, fitting it to the canvas and moving a small one about it: the work of the
// open button and the two placement arrows, with the window's part behind PictureWindow.

#include <cstdint>
#include <optional>
#include <string>

#include "common/core_text.h"
#include "common/picture_placement.h"
#include "picture/bitmap.h"
#include "picture/display_canvas.h"
#include "picture/fit_plan.h"
#include "picture/jpeg_decoder.h"
#include "picture/picture_file.h"

namespace usbpanel {

struct LoadedPicture;

// The refusal of a file name that is neither ".JPG" nor ".BMP".
inline constexpr const char* kUnsupportedFileText = coreText("usbpanel::CoreTexts", "对不起, 本程序只支持JPEG和BMP图形格式");

enum class Arrow { up, down };
enum class Axis { x, y };

// What the picture logic needs of the window.
class PictureWindow {
 public:
  virtual ~PictureWindow() = default;
  // Modal; the chosen file's full name, or nothing when the operator cancelled.
  virtual std::optional<std::string> choosePictureFile() = 0;
  // Modal, one OK button, no title of its own, no icon.
  virtual void messageBox(const std::string& text) = 0;
  // "X:" or "Y:" followed by the value, into the placement text of that axis.
  virtual void showPlacement(Axis axis, const std::string& text) = 0;
  virtual void enablePlacement(bool enabled) = 0;
  // The canvas changed (or was discarded) and should be shown again.
  virtual void canvasChanged() = 0;
};

// The picture objects and what is drawn, for the whole run.
struct PictureState {
  // The current picture after any rotation; empty until the first open, and after an open that
  // scaled the picture over the whole canvas (nothing draws it again then).
  Bitmap PictureBitmap;
  DisplayCanvas canvas;
  bool stretched = false;  // the current picture was scaled to fill the canvas
  PicturePlacement placement;
};

struct OpenOptions {
  JpegOptions jpeg;
  FitOptions fit;
  // Decided by the caller (the command line goes by the file's content); else by the file's name.
  std::optional<PictureKind> kind;
};

// The open button. A refused or failed open changes nothing; a decoder error propagates as
// usbpanel::Error after nothing has been changed.
void openPicture(PictureState& state, PictureWindow& window, const OpenOptions& options = {});
// The second half of an open, for a picture loaded by other means than the file dialog: the picture
// becomes the current one, drawn at 0, 0 or over the whole canvas.
void showLoadedPicture(PictureState& state, PictureWindow& window, LoadedPicture&& loaded);
// One press of a placement arrow; the bounds are 799 and 479 whatever the picture's size.
void stepPlacement(PictureState& state, PictureWindow& window, Axis axis, Arrow arrow);
// Where `x` and `y` presses of the up-arrows leave the picture, drawn once rather than at every press.
void pressPlacement(PictureState& state, PictureWindow& window, unsigned x, unsigned y);

}  // namespace usbpanel
