// SPDX-License-Identifier: MIT
#include "common/png_library.h"

#include "common/shared_object.h"

namespace usbpanel {

namespace {
// Pointer types come from this header but the code from the soname below, so differing ABI numbers
// must stop the build.
static_assert(PNG_LIBPNG_VER_SONUM == 16, "the header must be of the library opened");

PngLibrary load() {
  // Static, so a retry after a missing function repeats only the lookups.
  static const SharedObject object("libpng16.so.16", "Reading and writing PNG pictures");
  return {USBPANEL_SHARED_FUNCTION(object, png_image_begin_read_from_memory),
          USBPANEL_SHARED_FUNCTION(object, png_image_finish_read),
          USBPANEL_SHARED_FUNCTION(object, png_image_write_to_memory),
          USBPANEL_SHARED_FUNCTION(object, png_image_free)};
}
}  // namespace

const PngLibrary& pngLibrary() {
  // A throw leaves this uninitialised, so the next call runs load() again.
  static const PngLibrary library = load();
  return library;
}

}  // namespace usbpanel
