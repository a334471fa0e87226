// SPDX-License-Identifier: MIT
#pragma once
// Which of the matching devices a link is made with, and what a list of them says.

#include <memory>
#include <vector>

#include "link/usb_device.h"
#include "usbpanel/panel.h"

namespace usbpanel::library {

// Every matching device of `backend`, each opened in turn to see whether it can be.
std::vector<PanelInfo> listPanels(link::UsbBackend& backend);

// Whether the device at `position` (from 1) of a search, described by `info`, is the one chosen.
bool isChosen(const Selector& which, int position, const link::UsbDeviceInfo& info);

// A back end whose device objects show only the chosen device (or every one, for the first), so that
// the discovery's own search, which takes the first it can open, links with it.
class ChosenBackend final : public link::UsbBackend {
 public:
  ChosenBackend(link::UsbBackend& backend, Selector which);
  std::unique_ptr<link::UsbDevice> createDevice() override;

 private:
  link::UsbBackend& backend_;
  Selector which_;
};

}  // namespace usbpanel::library
