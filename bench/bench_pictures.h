// SPDX-License-Identifier: MIT
#pragma once
// Large pictures for the benchmarks, made once per run.

#include <string>

#include "picture/bitmap.h"

namespace usbpanel::bench {

// A photo-like picture: smooth gradients with fine texture, so JPEG has real work to do.
Bitmap photoLike(int width, int height);
// Writes `picture` as a baseline 4:2:0 JPEG of quality 90.
void writeJpeg(const std::string& path, const Bitmap& picture);

}  // namespace usbpanel::bench
