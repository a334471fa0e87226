// SPDX-License-Identifier: MIT
#pragma once
// A picture of the public API made into the frame the panel gets, by the steps the window's open
// button and placement arrows take.

#include <cstdint>
#include <string>
#include <vector>

#include <usbpanel/picture.h>

#include "common/display_settings.h"
#include "common/panel_frame.h"
#include "picture/picture_file.h"

namespace usbpanel::library {

// "SUBJECT is neither a JPEG picture (it would start FF D8), ..."
std::string notAPictureText(const std::string& subject);
// The kind a file is opened as: by what it holds (JPEG, BMP or PNG), else by its name. Throws
// PanelError(usage) with notAPictureText(subject), and usbpanel::Error when it cannot be opened.
PictureKind pictureKindToOpen(const std::string& path, const std::string& subject);

// Throws PanelError: usage for options or pixels out of range, a picture that is none of the kinds
// read, or a stretched picture asked to move; failed for a file that cannot be read or decoded.
EncodedFrame encodePicture(const Picture& picture, const SendOptions& options);

// The 64-byte picture command of `frame`, then its pixel stream.
std::vector<std::uint8_t> wireBytes(const EncodedFrame& frame, const DisplaySettings& settings);
// The same, written to the output `path`. Throws OutputRefused and usbpanel::Error as OutputFile does.
void writeWire(const std::string& path, const EncodedFrame& frame, const DisplaySettings& settings);

}  // namespace usbpanel::library
