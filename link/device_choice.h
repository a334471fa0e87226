// SPDX-License-Identifier: MIT
#pragma once
// Which of the matching devices a link is made with: by port path, serial number or place in the search.

#include <memory>
#include <string>
#include <string_view>

#include "link/usb_device.h"

namespace usbpanel::link {

struct DeviceChoice {
  enum class By { first, port, serial, position };
  By by = By::first;
  std::string text;  // the port path or the serial number
  int position = 0;  // from 1, in enumeration order

  // As --device takes it: "serial:S", a number N (from 1, as list numbers the panels), or a port path.
  // Throws usbpanel::Error for an empty text, an empty serial number or the number 0.
  static DeviceChoice parse(std::string_view text);
  // Whether the device at `place` (from 1) of a search, described by `info`, is the one chosen.
  bool chooses(int place, const UsbDeviceInfo& info) const;
  // "the panel at port 1-2", "the panel with serial number S", "panel 2"; "a panel" for the first.
  std::string describe() const;
};

// A back end whose device objects show only the chosen device (or every one, for the first), so that
// the discovery's own search, which takes the first it can open, links with it. Port and serial number
// are known of a device once an open has been tried, so each search tries the devices in turn.
class ChosenBackend final : public UsbBackend {
 public:
  // `backend` must outlive this.
  ChosenBackend(UsbBackend& backend, DeviceChoice choice);
  // The same, owning `backend`.
  ChosenBackend(std::unique_ptr<UsbBackend> backend, DeviceChoice choice);
  std::unique_ptr<UsbDevice> createDevice() override;

 private:
  std::unique_ptr<UsbBackend> owned_;
  UsbBackend& backend_;
  DeviceChoice choice_;
};

}  // namespace usbpanel::link
