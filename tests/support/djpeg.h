// SPDX-License-Identifier: MIT
#pragma once
// djpeg, libjpeg's own decoder, as the tests' model of a decode.

#include <filesystem>
#include <string>

#include "picture/bitmap.h"

namespace usbpanel::testing {

inline constexpr const char* kDjpeg = "/usr/bin/djpeg";

// What `djpeg -dct float ARGUMENTS PATH` writes, gray widened to RGB; empty when it wrote no
// picture. Its exit status is ignored: after a warning (a truncated file) it exits 2 having
// written the whole picture.
Bitmap runDjpeg(const std::filesystem::path& path, const std::string& arguments);

}  // namespace usbpanel::testing
