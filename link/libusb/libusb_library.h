// SPDX-License-Identifier: MIT
#pragma once
// libusb-1.0, opened when the USB bus is first used rather than by the program loader: a run that
// never touches the bus (--version, encode, the virtual panel) neither loads nor binds it and libudev.

#include <libusb.h>

namespace usbpanel::link {

// Every libusb function the back end calls, each named once.
#define USBPANEL_LIBUSB_FUNCTIONS(X)                                                                           \
  X(init) X(exit) X(strerror) X(handle_events_timeout_completed) X(get_device_list) X(free_device_list)      \
  X(get_device_descriptor) X(ref_device) X(unref_device) X(get_bus_number) X(get_device_address)            \
  X(get_device_speed) X(get_port_numbers) X(get_string_descriptor_ascii) X(open) X(close)                   \
  X(get_active_config_descriptor) X(free_config_descriptor) X(set_auto_detach_kernel_driver)               \
  X(claim_interface) X(release_interface) X(control_transfer) X(clear_halt) X(alloc_transfer)             \
  X(free_transfer) X(submit_transfer) X(cancel_transfer)

struct LibusbLibrary {
#define USBPANEL_LIBUSB_POINTER(name) decltype(&::libusb_##name) name = nullptr;
  USBPANEL_LIBUSB_FUNCTIONS(USBPANEL_LIBUSB_POINTER)
#undef USBPANEL_LIBUSB_POINTER
};

// The library, loaded on the first call (from any thread, once); throws Error saying what is
// missing when it cannot be loaded or lacks a function, and again on every later call. Once a call
// has returned, none throws: destructors and deleters of what libusb made call it freely.
const LibusbLibrary& libusb();

// The soname opened; the package's dependency on it is written by hand, as no linker records it.
inline constexpr const char* kLibusbSoname = "libusb-1.0.so.0";

}  // namespace usbpanel::link
