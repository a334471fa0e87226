// SPDX-License-Identifier: MIT
#pragma once
// A window for the picture logic that answers the dialog as told and records what it was asked to show.

#include <optional>
#include <string>
#include <vector>

#include "picture/picture_session.h"

namespace usbpanel::testing {

class FakePictureWindow : public PictureWindow {
 public:
  std::optional<std::string> nextFile;
  std::vector<std::string> messages;
  std::string xText = "X:0", yText = "Y:0";
  std::optional<bool> placementEnabled;
  int canvasShows = 0;

  std::optional<std::string> choosePictureFile() override { return nextFile; }
  void messageBox(const std::string& text) override { messages.push_back(text); }
  void showPlacement(Axis axis, const std::string& text) override { (axis == Axis::x ? xText : yText) = text; }
  void enablePlacement(bool enabled) override { placementEnabled = enabled; }
  void canvasChanged() override { ++canvasShows; }
};

}  // namespace usbpanel::testing
