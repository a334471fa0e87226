// SPDX-License-Identifier: MIT
#pragma once
// Writing a picture as a plain 24-bit bottom-up BMP (the sample picture, test fixtures).

#include <cstdint>
#include <string>
#include <vector>

#include "picture/bitmap.h"

namespace usbpanel {

std::vector<std::uint8_t> encodeBmp(const Bitmap& picture);
// Written whole or not at all (see common/output_file.h). Throws usbpanel::Error when it cannot be.
void writeBmpFile(const std::string& path, const Bitmap& picture);

}  // namespace usbpanel
