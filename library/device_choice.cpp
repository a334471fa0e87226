// SPDX-License-Identifier: MIT
#include "library/device_choice.h"

#include <utility>

#include <usbpanel/error.h>

#include "common/error.h"
#include "session/open_advice.h"
#include "session/open_diagnosis.h"

namespace usbpanel {

// Carries a choice of panel between the public API and the link layer, and describes the devices
// found. Selectors come from the static makers; parse() lets the link layer read the text, then
// calls the same makers, so both ways apply the same checks. deviceChoice() goes the other way,
// and describe() uses it to borrow the link layer's wording. listPanels() tries each device of a
// back end and records either its endpoints or why it could not be opened.
Selector Selector::port(std::string path) {
  Selector selector;
  selector.by_ = By::port;
  selector.text_ = std::move(path);
  return selector;
}

Selector Selector::serial(std::string serial) {
  Selector selector;
  selector.by_ = By::serial;
  selector.text_ = std::move(serial);
  return selector;
}

// Position 1 is the first entry, matching the index + 1 that listPanels() reports; 0 and below
// throw before a Selector exists.
Selector Selector::index(int position) {
  if (position < 1) throw PanelError(ErrorCode::usage, "Panels are numbered from 1, as list shows them");
  Selector selector;
  selector.by_ = By::index;
  selector.position_ = position;
  return selector;
}

Selector Selector::parse(std::string_view text) {
  link::DeviceChoice choice;
  try {
    choice = link::DeviceChoice::parse(text);
  } catch (const Error& error) {
    // The link layer's Error becomes bad usage here, so callers have only PanelError to catch.
    throw PanelError(ErrorCode::usage, error.what());
  }
  switch (choice.by) {
    case link::DeviceChoice::By::first: break;
    case link::DeviceChoice::By::port: return port(choice.text);
    case link::DeviceChoice::By::serial: return serial(choice.text);
    // A number in the text still passes index()'s check that it is at least 1.
    case link::DeviceChoice::By::position: return index(choice.position);
  }
  return {};
}

std::string Selector::describe() const { return library::deviceChoice(*this).describe(); }

namespace library {

link::DeviceChoice deviceChoice(const Selector& which) {
  switch (which.by()) {
    case Selector::By::first: return {};
    case Selector::By::port: return {link::DeviceChoice::By::port, which.text(), 0};
    case Selector::By::serial: return {link::DeviceChoice::By::serial, which.text(), 0};
    case Selector::By::index: return {link::DeviceChoice::By::position, {}, which.position()};
  }
  return {};
}

PanelInfo panelInfo(const link::UsbDeviceInfo& info) {
  PanelInfo panel;
  panel.bus = info.bus;
  panel.port = info.port;
  panel.address = info.address;
  panel.speed = link::speedKey(info.speed);
  panel.speedName = link::speedName(info.speed);
  panel.serial = info.serial;
  return panel;
}

std::vector<PanelInfo> listPanels(link::UsbBackend& backend) {
  const std::unique_ptr<link::UsbDevice> device = backend.createDevice();
  std::vector<PanelInfo> panels;
  const int count = device->deviceCount();
  for (int index = 0; index < count; ++index) {
    // One device object serves every index, so whatever is wanted of a device is read before the
    // next open().
    const bool openable = device->open(index);
    PanelInfo panel = panelInfo(device->info());
    panel.index = index + 1;
    panel.openable = openable;
    if (panel.openable) {
      for (const link::UsbEndpoint* endpoint : device->endpoints()) {
        // Slots without an endpoint are null and are skipped.
        if (endpoint) panel.endpoints.push_back(endpoint->address());
      }
    } else {
      panel.failure = link::openFailureKey(device->lastOpenFailure());
      panel.reason = device->lastOpenDetail();
      panel.advice = session::openAdvice(
          session::diagnoseRefusal({device->lastOpenFailure(), device->lastOpenDetail(), device->info()}));
    }
    panels.push_back(std::move(panel));
  }
  return panels;
}

}  // namespace library
}  // namespace usbpanel
