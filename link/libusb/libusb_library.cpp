// SPDX-License-Identifier: MIT
#include "link/libusb/libusb_library.h"

#include "common/shared_object.h"

namespace usbpanel::link {

namespace {
LibusbLibrary load() {
  static const SharedObject object(kLibusbSoname, "USB access");
  LibusbLibrary library;
#define USBPANEL_LIBUSB_BIND(name) library.name = USBPANEL_SHARED_FUNCTION(object, libusb_##name);
  USBPANEL_LIBUSB_FUNCTIONS(USBPANEL_LIBUSB_BIND)
#undef USBPANEL_LIBUSB_BIND
  return library;
}
}  // namespace

const LibusbLibrary& libusb() {
  // A failed load throws out of the initialisation, which the next call then tries again.
  static const LibusbLibrary library = load();
  return library;
}

}  // namespace usbpanel::link
