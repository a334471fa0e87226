// SPDX-License-Identifier: MIT
#pragma once
// Stepping brightness, contrast and saturation, and following what the panel reports.

#include <cstdint>
#include <string>

#include "common/display_settings.h"
#include "link/link_shared.h"

namespace usbpanel::link {

enum class Setting { brightness, contrast, saturation };
enum class Step { up, down };

// The bare text of a setting's box: its label.
const char* settingLabel(Setting setting);
// The label directly followed by the value in decimal.
std::string settingText(Setting setting, std::uint8_t value);

std::uint8_t& settingOf(DisplaySettings& settings, Setting setting);
std::uint8_t settingOf(const DisplaySettings& settings, Setting setting);

// One press of an arrow: up to 255 and down to 0, no wrap. The text is rewritten and all three
// values go to the panel on every press, also at an end of the range.
class AdjustmentWindow {
 public:
  virtual ~AdjustmentWindow() = default;
  virtual void showSetting(Setting setting, const std::string& text) = 0;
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
