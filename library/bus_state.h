// SPDX-License-Identifier: MIT
#pragma once
// What a Bus and its Panels share: the back end the panels are found on, alive while any of them is.

#include <memory>
#include <mutex>

#include <usbpanel/panel.h>

#include "library/panel_link.h"
#include "link/usb_device.h"
#include "link/virtual/virtual_backend.h"

namespace usbpanel::detail {

class BusState {
 public:
  // A virtual bus: its panels live here. The USB bus: none given.
  explicit BusState(std::unique_ptr<link::VirtualBackend> virtualBackend = nullptr)
      : virtual_(std::move(virtualBackend)) {}

  // Of a virtual bus; null on the USB bus.
  link::VirtualBackend* virtualBackend() { return virtual_.get(); }
  // The back end one list or one panel talks through: on USB a libusb context of its own, since its
  // device objects must not be used while another link's worker runs on the same context.
  std::unique_ptr<link::UsbBackend> ownBackend();
  static Panel makePanel(std::unique_ptr<PanelState> state) { return Panel(std::move(state)); }

 private:
  std::unique_ptr<link::VirtualBackend> virtual_;
};

class PanelState {
 public:
  PanelState(std::shared_ptr<BusState> bus, const Selector& which, const SearchOptions& options)
      : bus_(std::move(bus)), own_(bus_->ownBackend()),
        link_(own_ ? *own_ : *bus_->virtualBackend(), which, options) {}
  library::PanelLink& link() { return link_; }
  // Held by every call on the panel: calls from two threads (Python's, with the GIL released) take turns.
  std::mutex& calls() { return calls_; }

 private:
  std::mutex calls_;
  // In this order, so that the link goes before what it talks through.
  std::shared_ptr<BusState> bus_;
  std::unique_ptr<link::UsbBackend> own_;
  library::PanelLink link_;
};

}  // namespace usbpanel::detail

namespace usbpanel {

// For the library's own tests: the virtual back end behind a Bus.
struct BusAccess {
  static link::VirtualBackend* virtualBackend(const Bus& bus) { return bus.state_->virtualBackend(); }
};

}  // namespace usbpanel
