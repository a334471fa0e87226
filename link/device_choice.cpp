// SPDX-License-Identifier: MIT
#include "link/device_choice.h"

#include "common/error.h"

#include <charconv>
#include <optional>
#include <utility>

namespace usbpanel::link {

namespace {

// The chosen device alone at position 0; the others are not counted.
class ChosenDevice final : public UsbDevice {
 public:
  ChosenDevice(std::unique_ptr<UsbDevice> inner, const DeviceChoice& choice) : inner_(std::move(inner)), choice_(choice) {}

  // The search for the chosen device happens here, so open() depends on a count taken before it. A
  // position is turned into an index without opening anything: 2 of 3 devices becomes index 1, and
  // 4 of 3 gives a count of 0.
  int deviceCount() override {
    // Devices may have come or gone since the last count, so an old index could now mean another
    // device.
    chosen_.reset();
    const int count = inner_->deviceCount();
    if (choice_.by == DeviceChoice::By::position) {
      if (choice_.position >= 1 && choice_.position <= count) chosen_ = choice_.position - 1;
    } else {
      for (int index = 0; index < count && !chosen_; ++index) {
        // The result is ignored on purpose of the match: a device that refuses to open can still
        // be chosen by its info, and the caller's own open(0) then meets the refusal and can
        // report it.
        inner_->open(index);
        if (choice_.chooses(index + 1, inner_->info())) chosen_ = index;
      }
    }
    return chosen_ ? 1 : 0;
  }
  // The caller's index 0 becomes the chosen device's real index; any other index, or no chosen
  // device, is passed on as -1.
  bool open(int index) override { return inner_->open(index == 0 && chosen_ ? *chosen_ : -1); }
  OpenFailure lastOpenFailure() const override { return inner_->lastOpenFailure(); }
  std::string lastOpenDetail() const override { return inner_->lastOpenDetail(); }
  std::uint16_t vendorId() const override { return inner_->vendorId(); }
  std::uint16_t productId() const override { return inner_->productId(); }
  UsbDeviceInfo info() const override { return inner_->info(); }
  std::vector<UsbEndpoint*> endpoints() override { return inner_->endpoints(); }

 private:
  std::unique_ptr<UsbDevice> inner_;
  // Refers to the choice held by the ChosenBackend, which must therefore outlive this device.
  const DeviceChoice& choice_;
  std::optional<int> chosen_;
};

}  // namespace

// The prefix is tested first, then whether the text is all digits: "serial:12" is a serial number,
// "12" a position and "1-2" a port path.
DeviceChoice DeviceChoice::parse(std::string_view text) {
  constexpr std::string_view kSerialPrefix = "serial:";
  if (text.starts_with(kSerialPrefix)) {
    if (text.size() == kSerialPrefix.size()) throw Error("serial: needs the serial number after it");
    return {By::serial, std::string(text.substr(kSerialPrefix.size())), 0};
  }
  if (text.empty()) throw Error("A panel is chosen by its port path, serial:NUMBER or its number in list");
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return {By::port, std::string(text), 0};
  int position = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position);
  // Digits too many for an int end here as well, through the error from from_chars, as does "0"
  // through the lower bound.
  if (error != std::errc() || end != text.data() + text.size() || position < 1) {
    throw Error("Panels are numbered from 1, as list shows them, not " + std::string(text));
  }
  return {By::position, {}, position};
}

std::string DeviceChoice::describe() const {
  switch (by) {
    case By::first: break;
    case By::port: return "the panel at port " + text;
    case By::serial: return "the panel with serial number " + text;
    case By::position: return "panel " + std::to_string(position);
  }
  return "a panel";
}

bool DeviceChoice::chooses(int place, const UsbDeviceInfo& info) const {
  switch (by) {
    case By::first: return true;
    case By::port: return info.port == text;
    // A device that reports no serial number never matches, even if the choice's text is empty
    // too.
    case By::serial: return !info.serial.empty() && info.serial == text;
    case By::position: return place == position;
  }
  return false;
}

ChosenBackend::ChosenBackend(UsbBackend& backend, DeviceChoice choice) : backend_(backend), choice_(std::move(choice)) {}

// owned_ is declared before backend_, so it already holds the back end when the reference is
// bound; swapping the two fields would break this.
ChosenBackend::ChosenBackend(std::unique_ptr<UsbBackend> backend, DeviceChoice choice)
    : owned_(std::move(backend)), backend_(*owned_), choice_(std::move(choice)) {}

std::unique_ptr<UsbDevice> ChosenBackend::createDevice() {
  std::unique_ptr<UsbDevice> device = backend_.createDevice();
  // With no particular device asked for, the caller gets the plain device object and sees every
  // device.
  if (choice_.by == DeviceChoice::By::first) return device;
  return std::make_unique<ChosenDevice>(std::move(device), choice_);
}

}  // namespace usbpanel::link
