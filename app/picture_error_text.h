// SPDX-License-Identifier: MIT
#pragma once
// A picture that could not be opened, in the window's words: the core's message (which is English)
// in the window's language, "JPEG error #N" kept at the start where libjpeg gave one, and the file.

#include <string>

#include <QString>

namespace usbpanel {

// `message`: what the core's loading raised; `path`: the file as the file system spells it.
QString pictureErrorText(const std::string& message, const std::string& path);

}  // namespace usbpanel
