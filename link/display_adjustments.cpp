// SPDX-License-Identifier: MIT
#include "link/display_adjustments.h"

#include <mutex>

namespace usbpanel::link {

namespace {
constexpr Setting kAllSettings[] = {Setting::brightness, Setting::contrast, Setting::saturation};
}  // namespace

// Gives a reference into `settings`, so that callers can change the value in place.
std::uint8_t& settingOf(DisplaySettings& settings, Setting setting) {
  switch (setting) {
    case Setting::contrast: return settings.contrast;
    case Setting::saturation: return settings.saturation;
    case Setting::brightness: break;
  }
  return settings.brightness;
}

std::uint8_t settingOf(const DisplaySettings& settings, Setting setting) {
  // The copy lets the overload above be reused on const settings; the result is returned by value,
  // so it does not refer to the copy.
  DisplaySettings copy = settings;
  return settingOf(copy, setting);
}

void stepSetting(DisplaySettings& settings, Setting setting, Step step, AdjustmentWindow& window,
                 LinkShared& shared) {
  // A reference, so `settings` already holds the new value when it is handed over whole below.
  std::uint8_t& value = settingOf(settings, setting);
  if (step == Step::up && value < 255) ++value;
  if (step == Step::down && value > 0) --value;
  window.showSetting(setting, value);
  handOverParameter(shared, settings);
}

std::uint64_t handOverParameter(LinkShared& shared, const DisplaySettings& settings) {
  std::uint64_t step = 0;
  {
    std::scoped_lock lock(shared.LinkLock);
    // Overwrites settings still waiting, so several quick steps may go out as one command with the
    // latest values, though each step is counted.
    shared.pendingParameter = settings;
    shared.flags.ParameterPending = true;
    step = ++shared.stepsHandedOver;
  }
  // Raised only after the flag is set: the worker's pause clears this signal and then looks at the
  // flags, so it finds the step either way.
  shared.handedOver.raise();
  return step;
}

bool adoptReportedSettings(DisplaySettings& settings, const DisplaySettings& reported, std::uint64_t stepsSent,
                           LinkShared& shared, AdjustmentWindow& window) {
  {
    std::scoped_lock lock(shared.LinkLock);
    // With 5 steps handed over, a report that carries 4 is dropped and one that carries 5 is
    // adopted.
    if (stepsSent < shared.stepsHandedOver) return false;
  }
  for (const Setting setting : kAllSettings) {
    std::uint8_t& held = settingOf(settings, setting);
    const std::uint8_t value = settingOf(reported, setting);
    if (held == value) continue;
    held = value;
    window.showSetting(setting, value);
  }
  return true;
}

}  // namespace usbpanel::link
