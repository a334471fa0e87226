// SPDX-License-Identifier: MIT
#include "picture/picture_session.h"

#include <utility>

#include "common/panel_geometry.h"
#include "picture/picture_file.h"
#include "picture/picture_loader.h"

namespace usbpanel {

namespace {

std::string placementText(Axis axis, std::uint16_t value) {
  return (axis == Axis::x ? "X:" : "Y:") + std::to_string(value);
}

}  // namespace

void openPicture(PictureState& state, PictureWindow& window, const OpenOptions& options) {
  const std::optional<std::string> path = window.choosePictureFile();
  if (!path) return;
  const PictureKind kind = options.kind.value_or(pictureKindOf(*path));
  if (kind == PictureKind::unsupported) {
    window.messageBox(kUnsupportedFileText);
    return;
  }

  // Decoded into a temporary and committed only on success, so that a failed open leaves the
  // picture, its placement and its rotated flag as they were.
  LoadedPicture loaded = loadPicture(*path, kind, options.jpeg, options.fit);
  const FitPlan& plan = loaded.plan;
  // The true size decides, not a 16-bit truncation of it.
  const int width = plan.scaled ? kPanelWidth : plan.width;
  const int height = plan.scaled ? kPanelHeight : plan.height;

  state.PictureBitmap = std::move(loaded.picture);
  state.stretched = plan.scaled;
  state.placement = {0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), plan.rotated};

  window.showPlacement(Axis::x, placementText(Axis::x, 0));
  window.showPlacement(Axis::y, placementText(Axis::y, 0));
  window.enablePlacement(!plan.scaled);
  if (plan.scaled) {
    state.canvas.replace(std::move(loaded.canvas));
  } else {
    // Not cleared first: what the new picture does not cover stays until the next placement step.
    state.canvas.surface().draw(state.PictureBitmap, 0, 0);
  }
  window.canvasChanged();
}

void stepPlacement(PictureState& state, PictureWindow& window, Axis axis, Arrow arrow) {
  std::uint16_t& value = axis == Axis::x ? state.placement.x : state.placement.y;
  const std::uint16_t bound = axis == Axis::x ? kPanelWidth - 1 : kPanelHeight - 1;
  if (arrow == Arrow::up && value < bound) ++value;
  if (arrow == Arrow::down && value > 0) --value;
  window.showPlacement(axis, placementText(axis, value));
  state.canvas.clear();
  state.canvas.surface().draw(state.PictureBitmap, state.placement.x, state.placement.y);
  window.canvasChanged();
}

}  // namespace usbpanel
