// SPDX-License-Identifier: MIT
#pragma once
// One virtual panel opened on a manual clock, and the host's picture stream played into it: the fixture of
// the virtual panel's tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/usb_device.h"
#include "link/virtual/link_speed.h"
#include "link/virtual/virtual_backend.h"
#include "support/manual_clock.h"
#include "support/panel_transfers.h"

namespace usbpanel::link {

// The host's side of the transfers, as the fixture plays them.
using testing::Bytes;
using testing::ManualClock;
using testing::pictureCommand;
using testing::transfer;

inline constexpr std::chrono::milliseconds kTimeout{2000};

// A distinct, never-zero word for every picture position.
inline std::uint16_t patternWord(int column, int row) { return static_cast<std::uint16_t>(column * 7 + row * 131 + 1); }

inline Bytes pixelStream(int width, int height) {
  Bytes stream;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const std::uint16_t word = patternWord(column, row);
      stream.push_back(static_cast<std::uint8_t>(word & 0xff));
      stream.push_back(static_cast<std::uint8_t>(word >> 8));
    }
  }
  return stream;
}

class VirtualPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { openPanel(); }

  void openPanel(VirtualLinkSpeed speed = VirtualLinkSpeed::instant) {
    panel_ = &backend_.addPanel(speed);
    reopen(backend_.deviceCount() - 1);
  }

  void reopen(int index) {
    object_ = backend_.createDevice();
    ASSERT_TRUE(object_->open(index)) << object_->lastOpenDetail();
    const std::vector<UsbEndpoint*> endpoints = object_->endpoints();
    ASSERT_EQ(endpoints.size(), 3u);
    in_ = endpoints[1];
    out_ = endpoints[2];
  }

  bool send(Bytes bytes) { return transfer(*out_, bytes).completed; }

  // In the host's chunks: 16,384 bytes, then the remainder, 0 bytes included.
  void sendPicture(int x, int y, int width, int height) {
    ASSERT_TRUE(send(pictureCommand(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height))));
    Bytes stream = pixelStream(width, height);
    for (std::size_t offset = 0;; offset += 16384) {
      const std::size_t length = std::min<std::size_t>(16384, stream.size() - offset);
      ASSERT_TRUE(transfer(*out_, stream.data() + offset, length).completed);
      if (length < 16384) break;
    }
    ASSERT_EQ(panel_->panel().protocolErrors(), 0u);
  }

  ManualClock clock_;
  VirtualBackend backend_{clock_};
  VirtualDevice* panel_ = nullptr;
  std::unique_ptr<UsbDevice> object_;
  UsbEndpoint* in_ = nullptr;
  UsbEndpoint* out_ = nullptr;
};

}  // namespace usbpanel::link
