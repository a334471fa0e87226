// SPDX-License-Identifier: MIT
#pragma once
// Stepping brightness, contrast and saturation, and following what the panel reports.

#include <cstdint>

#include "common/display_settings.h"
#include "link/link_shared.h"

namespace usbpanel::link {

enum class Setting { brightness, contrast, saturation };
enum class Step { up, down };

std::uint8_t& settingOf(DisplaySettings& settings, Setting setting);
std::uint8_t settingOf(const DisplaySettings& settings, Setting setting);

// One press of an arrow: up to 255 and down to 0, no wrap. The value is shown again and all three
// values go to the panel on every press, also at an end of the range.
class AdjustmentWindow {
 public:
  virtual ~AdjustmentWindow() = default;
  // The window writes the setting's label and the value in its own words.
  virtual void showSetting(Setting setting, std::uint8_t value) = 0;
};

void stepSetting(DisplaySettings& settings, Setting setting, Step step, AdjustmentWindow& window,
                 LinkShared& shared);

// One step under the LinkLock: the settings wait to go to the panel as a parameter command. Gives the
// step's number, which a status report read after its command went out carries (stepsSent).
std::uint64_t handOverParameter(LinkShared& shared, const DisplaySettings& settings);

// A report whose read began before the latest step's command went out is stale: it would undo the
// step. Otherwise each reported value that differs from the held one is taken over and shown; nothing
// is sent. Gives whether the report was adopted.
bool adoptReportedSettings(DisplaySettings& settings, const DisplaySettings& reported, std::uint64_t stepsSent,
                           LinkShared& shared, AdjustmentWindow& window);

}  // namespace usbpanel::link
