// SPDX-License-Identifier: MIT
#pragma once
// What the link lamp shows now, in words for its tooltip: the panel linked (bus, device, speed), the
// search for one, a link that has just ended, or a panel found that cannot be opened, with why and
// what to do about it.

#include <QString>

#include "link/discovery.h"
#include "session/open_diagnosis.h"

namespace usbpanel {

QString linkExplanation(const link::DiscoveryState& link);
// A panel found but not openable: the reason the back end gave, then the fix for that kind of refusal.
QString refusalExplanation(const session::OpenDiagnosis& diagnosis);

}  // namespace usbpanel
