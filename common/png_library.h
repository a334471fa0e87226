// SPDX-License-Identifier: MIT
#pragma once
// libpng's simplified interface, opened when a PNG is first read or written (a picture, the virtual
// panel's snapshot): a run without one neither loads nor binds libpng and zlib.

#include <png.h>

namespace usbpanel {

struct PngLibrary {
  decltype(&::png_image_begin_read_from_memory) beginReadFromMemory;
  decltype(&::png_image_finish_read) finishRead;
  decltype(&::png_image_write_to_memory) writeToMemory;
  decltype(&::png_image_free) free;
};

// Loaded on the first call; throws Error saying what is missing when it cannot be, and again on every
// later call. Once a call has returned, none throws.
const PngLibrary& pngLibrary();

}  // namespace usbpanel
