// SPDX-License-Identifier: MIT
#pragma once
// What the link lamp shows now, in words for its tooltip: the panel linked (bus, device, speed), the
// search for one, or a panel found that cannot be opened, with why and what to do about it.

#include <QString>

#include "link/discovery.h"

namespace usbpanel {

QString linkExplanation(const link::Discovery& discovery);
// A panel found but not openable: the reason the back end gave, then the fix for that kind of refusal.
QString refusalExplanation(const link::PanelRefusal& refusal);

}  // namespace usbpanel
