// SPDX-License-Identifier: MIT
#include "picture/fit_plan.h"

#include <algorithm>

#include "common/panel_geometry.h"

namespace usbpanel {

namespace {

// round(numerator / denominator), at least 1.
int roundedAtLeastOne(std::int64_t numerator, std::int64_t denominator) {
  // Adding half a denominator before the truncating division rounds halves up: 5 / 2 becomes (10 +
  // 2) / 4 = 3.
  return static_cast<int>(std::max<std::int64_t>(1, (2 * numerator + denominator) / (2 * denominator)));
}

}  // namespace

bool needsStretch(int width, int height) { return width >= kPanelWidth || height >= kPanelHeight; }

FitPlan planFit(int storedWidth, int storedHeight, int exifOrientation, const FitOptions& options) {
  FitPlan plan;
  plan.orientation = options.useExif ? fromExifOrientation(exifOrientation) : kUpright;
  // Portrait is judged after the EXIF turn, so a transposing orientation swaps the stored sides.
  const bool uprightPortrait = plan.orientation.transpose ? storedWidth > storedHeight : storedHeight > storedWidth;
  // The second remainder brings negative turns into 0 to 3: -1 becomes 3. A chosen 0 still
  // overrides the portrait rule.
  const int turns = options.quarterTurns ? ((*options.quarterTurns % 4) + 4) % 4 : (uprightPortrait ? 1 : 0);
  plan.orientation = then(plan.orientation, clockwise(turns));
  // Counts only the turn chosen here; a turn that comes from EXIF alone leaves it 0.
  plan.rotated = turns % 2 == 1 ? 1 : 0;
  plan.width = plan.orientation.transpose ? storedHeight : storedWidth;
  plan.height = plan.orientation.transpose ? storedWidth : storedHeight;

  // 64-bit, so the products with the panel's sides below do not overflow int.
  const std::int64_t w = plan.width;
  const std::int64_t h = plan.height;
  const Rect panel{0, 0, kPanelWidth, kPanelHeight};
  plan.crop = {0, 0, plan.width, plan.height};
  plan.into = panel;
  // Which way the picture is wider than the panel's 5:3.
  const bool wider = w * kPanelHeight > h * kPanelWidth;
  switch (options.fit) {
    case Fit::stretch:
      plan.scaled = needsStretch(plan.width, plan.height);
      // A smaller picture keeps its size at the canvas's top left corner.
      if (!plan.scaled) plan.into = {0, 0, plan.width, plan.height};
      break;
    case Fit::contain:
      plan.scaled = true;
      if (wider) {
        // A 1600 x 480 picture gets height 480 * 800 / 1600 = 240, so it lands on rows 120 to 360
        // with bars above and below.
        const int height = std::min(kPanelHeight, roundedAtLeastOne(h * kPanelWidth, w));
        plan.into.top = (kPanelHeight - height) / 2;
        plan.into.bottom = plan.into.top + height;
      } else {
        const int width = std::min(kPanelWidth, roundedAtLeastOne(w * kPanelHeight, h));
        plan.into.left = (kPanelWidth - width) / 2;
        plan.into.right = plan.into.left + width;
      }
      break;
    case Fit::cover:
      plan.scaled = true;
      if (wider) {
        // The same 1600 x 480 picture keeps 480 * 800 / 480 = 800 columns, 400 to 1200. The min
        // stops rounding from pushing the crop past the picture.
        const int width = std::min(plan.width, roundedAtLeastOne(h * kPanelWidth, kPanelHeight));
        plan.crop.left = (plan.width - width) / 2;
        plan.crop.right = plan.crop.left + width;
      } else {
        const int height = std::min(plan.height, roundedAtLeastOne(w * kPanelHeight, kPanelWidth));
        plan.crop.top = (plan.height - height) / 2;
        plan.crop.bottom = plan.crop.top + height;
      }
      break;
  }
  return plan;
}

}  // namespace usbpanel
