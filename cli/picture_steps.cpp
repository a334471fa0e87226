// SPDX-License-Identifier: MIT
#include "cli/picture_steps.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_failure.h"
#include "common/error.h"
#include "common/panel_geometry.h"
#include "picture/picture_file.h"

namespace usbpanel::cli {

namespace {

// Answers the file dialog with the file given on the command line and keeps the message box's text.
// The name rule's refusal never comes: the command line tells the picture's kind by its content.
class CommandLineWindow final : public PictureWindow {
 public:
  explicit CommandLineWindow(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> choosePictureFile() override { return path_; }
  void messageBox(const std::string& text) override { message_ = text; }
  void showPlacement(Axis, const std::string&) override {}
  void enablePlacement(bool) override {}
  void canvasChanged() override {}
  const std::optional<std::string>& message() const { return message_; }

 private:
  std::string path_;
  std::optional<std::string> message_;
};

void press(ToolState& state, PictureWindow& window, Axis axis, unsigned presses, int bound) {
  // Presses past the bound change nothing, so they are not made one by one.
  const unsigned effective = std::min(presses, static_cast<unsigned>(bound));
  for (unsigned i = 0; i < effective; ++i) stepPlacement(state.picture, window, axis, Arrow::up);
}

}  // namespace

std::string notAPictureText(const std::string& subject) {
  return subject + " is neither a JPEG picture (it would start FF D8), a BMP picture (it would start BM) nor a PNG "
                   "picture (it would start 89 50 4E 47)";
}

// A file that is none of the three goes by its name, so that a broken .jpg gets the JPEG decoder's
// own words for what is wrong with it.
PictureKind pictureKindToOpen(const std::string& path, const std::string& subject) {
  const PictureKind byContent = pictureKindOfContent(path);
  if (byContent != PictureKind::unsupported) return byContent;
  const PictureKind byName = pictureKindOf(path);
  if (byName != PictureKind::unsupported) return byName;
  throw CliFailure(kExitUsage, notAPictureText(subject));
}

void preparePicture(ToolState& state, const PictureRequest& request) {
  CommandLineWindow window(request.path);
  OpenOptions options;
  // A file cut short still gives a picture; say what libjpeg found wrong with it.
  std::vector<std::string> warnings;
  bool endedEarly = false;
  options.jpeg.warning = [&warnings](const std::string& warning) { warnings.push_back(warning); };
  options.jpeg.endedEarly = [&endedEarly] { endedEarly = true; };
  try {
    options.fit = request.fit;
    options.kind = pictureKindToOpen(request.path, "'" + request.path + "'");
    options.jpeg.fast = request.fast;
    openPicture(state.picture, window, options);
  } catch (const Error& error) {
    throw CliFailure(kExitFailed, error.what());
  }
  if (window.message()) throw CliFailure(kExitUsage, *window.message());
  if (endedEarly && request.wholeOnly) {
    throw CliFailure(kExitFailed, request.path + " ends before its picture does: it is not written whole yet");
  }
  if ((request.x > 0 || request.y > 0) && state.picture.stretched) {
    throw CliFailure(kExitUsage,
                     "The picture fills the whole 800 x 480 panel (it was stretched), so it cannot be moved: "
                     "drop --x and --y, or use a picture smaller than 800 x 480.");
  }
  for (const std::string& warning : warnings) {
    if (request.warning) {
      request.warning(warning);
    } else {
      std::fprintf(stderr, "usbpanel-cli: %s\n", warning.c_str());
    }
  }
  press(state, window, Axis::x, request.x, kPanelWidth - 1);
  press(state, window, Axis::y, request.y, kPanelHeight - 1);
}

}  // namespace usbpanel::cli
