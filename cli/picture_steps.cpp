// SPDX-License-Identifier: MIT
#include "cli/picture_steps.h"

#include <algorithm>
#include <cstdio>

#include "cli/cli_failure.h"
#include "common/error.h"
#include "common/panel_geometry.h"

namespace usbpanel::cli {

namespace {

// Answers the file dialog with the file given on the command line and keeps the message box's text.
class CommandLineWindow final : public PictureWindow {
 public:
  explicit CommandLineWindow(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> choosePictureFile() override { return path_; }
  void messageBox(const std::string& text) override {
    message_ = text == kUnsupportedFileText ? kUnsupportedFileMessage : text;
  }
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

void preparePicture(ToolState& state, const PictureRequest& request) {
  CommandLineWindow window(request.path);
  OpenOptions options;
  // A file cut short still gives a picture; say what libjpeg found wrong with it.
  options.jpeg.warning = [](const std::string& warning) { std::fprintf(stderr, "usbpanel-cli: %s\n", warning.c_str()); };
  try {
    options.fit = request.fit;
    openPicture(state.picture, window, options);
  } catch (const Error& error) {
    throw CliFailure(kExitFailed, error.what());
  }
  if (window.message()) throw CliFailure(kExitUsage, *window.message());
  if ((request.x > 0 || request.y > 0) && state.picture.stretched) {
    throw CliFailure(kExitUsage,
                     "The picture fills the whole 800 x 480 panel (it was stretched), so it cannot be moved: "
                     "drop --x and --y, or use a picture smaller than 800 x 480.");
  }
  press(state, window, Axis::x, request.x, kPanelWidth - 1);
  press(state, window, Axis::y, request.y, kPanelHeight - 1);
}

}  // namespace usbpanel::cli
