// SPDX-License-Identifier: MIT
#pragma once
// Which of the matching devices a link is made with, and what a list of them says.

#include <memory>
#include <vector>

#include <usbpanel/panel.h>

#include "link/device_choice.h"
#include "link/usb_device.h"

namespace usbpanel::library {

// Every matching device of `backend`, each opened in turn to see whether it can be.
std::vector<PanelInfo> listPanels(link::UsbBackend& backend);

// What list() says of a device, as far as `info` tells.
PanelInfo panelInfo(const link::UsbDeviceInfo& info);

// The link layer's form of the choice.
link::DeviceChoice deviceChoice(const Selector& which);

}  // namespace usbpanel::library
