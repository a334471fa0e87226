// SPDX-License-Identifier: MIT
#pragma once
// What the link lamp shows now, in words for its tooltip: the panel linked (bus, device, speed), the
// search for one, a link that has just ended, or a panel found that cannot be opened, with why and
// what to do about it.

#include <QString>

#include "app/notice_box.h"
#include "link/discovery.h"
#include "session/open_diagnosis.h"

namespace usbpanel {

QString linkExplanation(const link::DiscoveryState& link);
// A panel found but not openable, for its message box: what was refused and the fix for that case in
// the window's language, the commands to copy, and the back end's own words as the details. The
// tooltip (linkExplanation) says the first and the fix in short.
Notice refusalNotice(const session::OpenDiagnosis& diagnosis);

}  // namespace usbpanel
