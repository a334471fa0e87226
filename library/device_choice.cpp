// SPDX-License-Identifier: MIT
#include "library/device_choice.h"

#include <charconv>
#include <optional>
#include <utility>

#include "link/open_advice.h"
#include "usbpanel/error.h"

namespace usbpanel {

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

Selector Selector::index(int position) {
  if (position < 1) throw PanelError(ErrorCode::usage, "Panels are numbered from 1, as list shows them");
  Selector selector;
  selector.by_ = By::index;
  selector.position_ = position;
  return selector;
}

Selector Selector::parse(std::string_view text) {
  constexpr std::string_view kSerialPrefix = "serial:";
  if (text.starts_with(kSerialPrefix)) {
    if (text.size() == kSerialPrefix.size()) throw PanelError(ErrorCode::usage, "serial: needs the serial number after it");
    return serial(std::string(text.substr(kSerialPrefix.size())));
  }
  if (text.empty()) throw PanelError(ErrorCode::usage, "A panel is chosen by its port path, serial:NUMBER or its number in list");
  int position = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position);
  if (error == std::errc() && end == text.data() + text.size()) return index(position);
  if (text.find_first_not_of("0123456789") == std::string_view::npos) {
    throw PanelError(ErrorCode::usage, "No panel has the number " + std::string(text));
  }
  return port(std::string(text));
}

std::string Selector::describe() const {
  switch (by_) {
    case By::first: return "a panel";
    case By::port: return "the panel at port " + text_;
    case By::serial: return "the panel with serial number " + text_;
    case By::index: return "panel " + std::to_string(position_);
  }
  return "a panel";
}

namespace library {

namespace {

const char* failureName(link::OpenFailure failure) {
  switch (failure) {
    case link::OpenFailure::permission: return "permission";
    case link::OpenFailure::busy: return "busy";
    case link::OpenFailure::gone: return "gone";
    case link::OpenFailure::none:
    case link::OpenFailure::other: break;
  }
  return "other";
}

const char* speedKey(link::UsbSpeed speed) {
  switch (speed) {
    case link::UsbSpeed::low: return "low";
    case link::UsbSpeed::full: return "full";
    case link::UsbSpeed::high: return "high";
    case link::UsbSpeed::super: return "super";
    case link::UsbSpeed::unknown: break;
  }
  return "unknown";
}

// The chosen device alone at position 0; the others are not counted.
class ChosenDevice final : public link::UsbDevice {
 public:
  ChosenDevice(std::unique_ptr<link::UsbDevice> inner, const Selector& which) : inner_(std::move(inner)), which_(which) {}

  int deviceCount() override {
    chosen_.reset();
    const int count = inner_->deviceCount();
    if (which_.by() == Selector::By::index) {
      if (which_.position() <= count) chosen_ = which_.position() - 1;
    } else {
      // Port and serial number are known of a device once an open has been tried.
      for (int index = 0; index < count && !chosen_; ++index) {
        inner_->open(index);
        if (isChosen(which_, index + 1, inner_->info())) chosen_ = index;
      }
    }
    return chosen_ ? 1 : 0;
  }
  bool open(int index) override {
    if (index != 0 || !chosen_) return inner_->open(-1);
    return inner_->open(*chosen_);
  }
  link::OpenFailure lastOpenFailure() const override { return inner_->lastOpenFailure(); }
  std::string lastOpenDetail() const override { return inner_->lastOpenDetail(); }
  std::uint16_t vendorId() const override { return inner_->vendorId(); }
  std::uint16_t productId() const override { return inner_->productId(); }
  link::UsbDeviceInfo info() const override { return inner_->info(); }
  std::vector<link::UsbEndpoint*> endpoints() override { return inner_->endpoints(); }

 private:
  std::unique_ptr<link::UsbDevice> inner_;
  const Selector& which_;
  std::optional<int> chosen_;
};

}  // namespace

bool isChosen(const Selector& which, int position, const link::UsbDeviceInfo& info) {
  switch (which.by()) {
    case Selector::By::first: return true;
    case Selector::By::port: return info.port == which.text();
    case Selector::By::serial: return !info.serial.empty() && info.serial == which.text();
    case Selector::By::index: return position == which.position();
  }
  return false;
}

std::vector<PanelInfo> listPanels(link::UsbBackend& backend) {
  const std::unique_ptr<link::UsbDevice> device = backend.createDevice();
  const std::string rule = link::installedUdevRule();
  std::vector<PanelInfo> panels;
  const int count = device->deviceCount();
  for (int index = 0; index < count; ++index) {
    PanelInfo panel;
    panel.index = index + 1;
    panel.openable = device->open(index);
    const link::UsbDeviceInfo info = device->info();
    panel.bus = info.bus;
    panel.port = info.port;
    panel.address = info.address;
    panel.speed = speedKey(info.speed);
    panel.serial = info.serial;
    if (!panel.openable) {
      panel.failure = failureName(device->lastOpenFailure());
      panel.reason = device->lastOpenDetail();
      panel.advice = link::openAdvice(device->lastOpenFailure(), rule);
    }
    panels.push_back(std::move(panel));
  }
  return panels;
}

ChosenBackend::ChosenBackend(link::UsbBackend& backend, Selector which) : backend_(backend), which_(std::move(which)) {}

std::unique_ptr<link::UsbDevice> ChosenBackend::createDevice() {
  std::unique_ptr<link::UsbDevice> device = backend_.createDevice();
  if (which_.by() == Selector::By::first) return device;
  return std::make_unique<ChosenDevice>(std::move(device), which_);
}

}  // namespace library
}  // namespace usbpanel
