// SPDX-License-Identifier: MIT
#pragma once
// libusbpanel: put pictures onto the 800 x 480 USB display panel (1981:1112) from your own program.

#include <usbpanel/error.h>
#include <usbpanel/files.h>
#include <usbpanel/panel.h>
#include <usbpanel/picture.h>
