// SPDX-License-Identifier: MIT
#pragma once
// What libusbpanel exports: the names marked USBPANEL_API, and nothing else of it.

#if defined(USBPANEL_BUILDING_LIBRARY)
#define USBPANEL_API __attribute__((visibility("default")))
#else
#define USBPANEL_API
#endif
