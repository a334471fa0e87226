// SPDX-License-Identifier: MIT
#pragma once
// What a screen reader says of each control of the operator window, in the window's language: a
// name of its own, what it does, and for the arrow pairs and the lamp their value now.

#include <QString>

#include "link/display_adjustments.h"

namespace usbpanel {

class TForm1;

// Names and descriptions of every control; call once the controls stand.
void describeControls(TForm1& form);

// The value a setting's arrow pair announces, and the lamp's state.
void announceSetting(TForm1& form, link::Setting setting, int value);
void announcePlacement(TForm1& form, int x, int y);
void announceLink(TForm1& form, bool up, const QString& explanation);

}  // namespace usbpanel
