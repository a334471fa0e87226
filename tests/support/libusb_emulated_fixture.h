// SPDX-License-Identifier: MIT
#pragma once
// Real libusb over panels that umockdev emulates in this process: the fixture of the libusb back end's tests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "link/libusb/libusb_backend.h"
#include "usb_emulation/umockdev_preload.h"
#include "usb_emulation/usb_descriptors.h"
#include "usb_emulation/usb_testbed.h"

namespace usbpanel::link {

// Long enough never to be reached by a transfer that works; the tests wait on events, not on time.
inline constexpr std::chrono::milliseconds kEventLimit{5000};

inline std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

class LibusbOnEmulatedUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::umockdevPreloaded()) {
      GTEST_SKIP() << "libumockdev-preload.so.0 could not be preloaded (is umockdev installed?); "
                      "the emulated USB devices need it";
    }
  }

  testing::EmulatedUsbDevice& addPanel(int address, int claimErrno = 0) {
    return addDevice(testing::panelDescriptors(), address, claimErrno);
  }

  testing::EmulatedUsbDevice& addDevice(std::vector<std::uint8_t> descriptors, int address, int claimErrno = 0) {
    testing::EmulatedUsbOptions options;
    options.descriptors = std::move(descriptors);
    options.address = address;
    options.port = address + 1;  // not the address, so that the two cannot be mistaken for each other
    options.claimErrno = claimErrno;
    return testbed_.addDevice(std::move(options));
  }

  // Made after the devices: libusb enumerates when its context starts.
  UsbBackend& backend() {
    if (!backend_) backend_.emplace();
    return *backend_;
  }

  std::unique_ptr<UsbDevice> openOnlyPanel() {
    auto device = backend().createDevice();
    EXPECT_EQ(device->deviceCount(), 1);
    EXPECT_TRUE(device->open(0)) << device->lastOpenDetail();
    return device;
  }

  testing::UsbTestbed testbed_;  // goes last: libusb's context must not outlive it
  std::optional<LibusbBackend> backend_;
};

}  // namespace usbpanel::link
