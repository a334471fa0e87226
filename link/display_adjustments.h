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

// One step under the LinkLock: the settings wait to go to the panel as a parameter command.
void handOverParameter(LinkShared& shared, const DisplaySettings& settings);

// Each reported value that differs from the held one is taken over and shown; nothing is sent.
void adoptReportedSettings(DisplaySettings& settings, const DisplaySettings& reported, AdjustmentWindow& window);

}  // namespace usbpanel::link
