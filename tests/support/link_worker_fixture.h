// SPDX-License-Identifier: MIT
#pragma once
// The link worker started over one virtual panel on a paced clock, pattern frames to hand it and the
// panel's picture to judge it by: the fixture of the worker's tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/Unit2.h"
#include "link/protocol.h"
#include "link/virtual/virtual_backend.h"
#include "support/chunk_plan.h"
#include "support/paced_clock.h"
#include "support/recording_reports.h"

namespace usbpanel::link {

// A frame of `byteCount` bytes whose every byte pair differs, placed as given.
inline EncodedFrame patternFrame(std::uint32_t byteCount, PicturePlacement placement = {0, 0, 800, 480, 0},
                                 std::uint8_t seed = 0) {
  EncodedFrame frame;
  frame.bytes.resize(768000);
  for (std::size_t i = 0; i < frame.bytes.size(); ++i) frame.bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251 + seed);
  frame.byteCount = byteCount;
  frame.placement = placement;
  return frame;
}

// The picture command handed over with a pattern frame.
inline PictureHeader headerOf(const EncodedFrame& frame) {
  return composePictureHeader(frame.placement, {}, frame.byteCount);
}

// What the panel shows once the first `bytes` bytes of `frame` have landed at `placement` over `shown`.
inline void paint(std::vector<std::uint16_t>& shown, const EncodedFrame& frame, PicturePlacement placement,
                  std::size_t bytes) {
  for (std::size_t word = 0; word < bytes / 2; ++word) {
    const std::size_t x = placement.x + word % placement.width;
    const std::size_t y = placement.y + word / placement.width;
    if (x < 800 && y < 480) shown[y * 800 + x] = static_cast<std::uint16_t>(frame.bytes[2 * word] | frame.bytes[2 * word + 1] << 8);
  }
}

inline std::vector<std::uint16_t> blackPanel() { return std::vector<std::uint16_t>(800 * 480, 0); }

// Compared row by row, so that a failure names the first wrong rows instead of dumping 384,000 words.
// `framesCut`: frames the host left unfinished on purpose, each a protocol error to the panel.
inline void expectPanelShows(const VirtualPanel& panel, const std::vector<std::uint16_t>& expected,
                             std::uint64_t framesCut = 0) {
  const std::vector<std::uint16_t> shown = panel.framebuffer();
  ASSERT_EQ(shown.size(), expected.size());
  int wrongRows = 0;
  for (std::size_t row = 0; row < 480; ++row) {
    const auto begin = static_cast<std::ptrdiff_t>(row * 800);
    if (!std::equal(shown.begin() + begin, shown.begin() + begin + 800, expected.begin() + begin) && ++wrongRows <= 3) {
      ADD_FAILURE() << "row " << row << " differs from the frame sent";
    }
  }
  EXPECT_EQ(wrongRows, 0);
  EXPECT_EQ(panel.protocolErrors(ProtocolRule::unfinishedFrame), framesCut);
  EXPECT_EQ(panel.protocolErrors(), framesCut);
}

class LinkTest : public ::testing::Test {
 protected:
  ~LinkTest() override { stop(); }

  void startLink() {
    device = backend.createDevice();
    ASSERT_TRUE(device->open(0));
    const std::vector<UsbEndpoint*> endpoints = device->endpoints();
    shared.flags.LinkRunning = true;
    worker = std::make_unique<USB_Connect>(shared, LinkEndpoints{endpoints[2], endpoints[1]}, reports, clock);
    worker->start(ThreadPriority::highest);
  }

  void stop() {
    shared.flags.LinkRunning = false;
    if (worker) worker->waitFor();
  }

  std::vector<TransferRecord> transfers() const { return panel.panel().transfers(); }

  // Lengths of the out transfers, in order.
  std::vector<std::size_t> outLengths() const {
    std::vector<std::size_t> lengths;
    for (const TransferRecord& t : transfers())
      if (t.direction == TransferDirection::out) lengths.push_back(t.length);
    return lengths;
  }

  bool statusReadsResumed(std::size_t afterOuts) const {
    std::size_t outs = 0;
    for (const TransferRecord& t : transfers()) {
      if (t.direction == TransferDirection::out) ++outs;
      if (t.direction == TransferDirection::in && outs >= afterOuts) return true;
    }
    return false;
  }

  // Out transfers that carry a 64-byte command with the given code, in order.
  std::vector<TransferRecord> commands(std::uint8_t code) const {
    std::vector<TransferRecord> found;
    for (const TransferRecord& t : transfers())
      if (t.direction == TransferDirection::out && t.length == 64 && t.head[0] == code) found.push_back(t);
    return found;
  }

  testing::PacedClock clock;
  VirtualBackend backend{clock};
  VirtualDevice& panel = backend.addPanel();
  LinkShared shared;
  testing::RecordingReports reports;
  std::unique_ptr<UsbDevice> device;
  std::unique_ptr<USB_Connect> worker;
};

inline std::vector<std::size_t> expectedStream(std::uint32_t byteCount) {
  std::vector<std::size_t> lengths;
  for (std::uint32_t length : testing::chunkPlan(byteCount)) lengths.push_back(length);
  return lengths;
}

}  // namespace usbpanel::link
