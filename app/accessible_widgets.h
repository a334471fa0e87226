// SPDX-License-Identifier: MIT
#pragma once
// What a screen reader is told of the window's own widgets: an arrow pair is a spin box with the
// value it steps, the link lamp an indicator whose value is the link's state.

namespace usbpanel {

// Once per process, before the first of those widgets is asked about.
void installAccessibleWidgets();

}  // namespace usbpanel
