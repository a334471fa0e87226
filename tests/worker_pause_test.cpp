// SPDX-License-Identifier: MIT
// The worker's pause after a status read: a hand-over ends it at once, while an idle link still reads
// the status only every 200 ms. On a manual clock whose pauses wait for the test.
#include <gtest/gtest.h>

#include <atomic>

#include "link/display_adjustments.h"
#include "link/protocol.h"
#include "link/picture_handover.h"
#include "support/held_link.h"

namespace usbpanel::link {
namespace {

using namespace std::chrono_literals;
using testing::HeldLink;
using testing::RecordingReports;

EncodedFrame smallFrame() {
  EncodedFrame frame;
  frame.bytes.assign(768000, 0);
  for (std::size_t i = 0; i < 100; ++i) frame.bytes[i] = static_cast<std::uint8_t>(i + 1);
  frame.byteCount = 100;
  frame.placement = {0, 0, 50, 1, 0};
  return frame;
}

TEST(WorkerPauseTest, AHandOverGoesOutAtOnceAndIdleReadsStay200msApart) {
  struct Case {
    const char* name;
    std::function<void(LinkShared&)> handOver;
    std::uint8_t command;
    std::function<void(VirtualPanel&)> check;  // what the panel shows afterwards
  } cases[] = {
      {"a picture", [](LinkShared& shared) { handOverPicture(shared, smallFrame(), {}); }, kPictureCommand,
       [](VirtualPanel& panel) {
         EXPECT_EQ(panel.pixelBytesReceived(), 100u);
         EXPECT_EQ(panel.pixel(49, 0), 100 << 8 | 99);
       }},
      {"a step", [](LinkShared& shared) { handOverParameter(shared, {7, 8, 9}); }, kParameterCommand,
       [](VirtualPanel& panel) { EXPECT_EQ(panel.settings(), (DisplaySettings{7, 8, 9})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldLink link;
    RecordingReports reports;
    link.start(reports);
    ASSERT_TRUE(link.settle(0));  // the probe, the first read, now in its pause

    ASSERT_TRUE(link.advance(150ms));
    const std::uint64_t pauses = link.clock.pausesBegun();
    c.handOver(link.shared);
    ASSERT_TRUE(link.settle(pauses));  // sent, read, and pausing again

    // Idle again: the next read falls due 200 ms after the one that followed the hand-over.
    ASSERT_TRUE(link.advance(199ms));
    ASSERT_TRUE(link.advance(1ms));
    ASSERT_TRUE(link.advance(400ms));
    link.stop();

    const std::vector<HeldLink::Sent> outs = link.transfers(TransferDirection::out);
    ASSERT_GE(outs.size(), 2u);
    EXPECT_EQ(outs[1].code, c.command);
    EXPECT_EQ(outs[1].at, 150.0) << "the command left the moment it was handed over";
    const std::vector<double> reads = link.statusReadTimes();
    ASSERT_GE(reads.size(), 4u);
    EXPECT_EQ(std::vector<double>(reads.begin(), reads.begin() + 4), (std::vector<double>{0, 150, 350, 750}));
    c.check(link.panel.panel());
  }
}

TEST(WorkerPauseTest, AWakeWithNothingToDoKeepsTheRestOfThePause) {
  HeldLink link;
  RecordingReports reports;
  link.start(reports);
  ASSERT_TRUE(link.settle(0));
  ASSERT_TRUE(link.advance(50ms));
  // As a hand-over whose work the worker has already taken would leave it.
  const std::uint64_t pauses = link.clock.pausesBegun();
  link.shared.handedOver.raise();
  ASSERT_TRUE(link.settle(pauses));
  ASSERT_TRUE(link.advance(150ms));
  link.stop();
  EXPECT_EQ(link.statusReadTimes(), (std::vector<double>{0, 200}));
  EXPECT_EQ(link.transfers(TransferDirection::out).size(), 1u);  // the probe only
}

// After a frame handed over as followed by another, the worker leaves the wire to that one instead of
// reading the status, unless a step went out since the last read; with nothing handed over, its pause
// still ends in the read.
TEST(WorkerPauseTest, AFrameAnotherFollowsIsNotFollowedByAReadUnlessAStepWentOut) {
  struct Case {
    const char* name;
    bool anotherFollows;
    bool step;       // handed over as the panel takes the frame's last chunk, at 50 ms
    bool nextComes;  // the next picture, not followed by another, is handed over at 80 ms
    std::vector<double> reads;
  } cases[] = {
      {"another follows and comes", true, false, true, {0, 80}},
      {"another follows, a step went out after the frame", true, true, true, {0, 50, 80}},
      {"none follows", false, false, true, {0, 50, 80}},
      {"another was to follow and none comes", true, false, false, {0, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldLink link;
    RecordingReports reports;
    link.start(reports);
    ASSERT_TRUE(link.settle(0));
    ASSERT_TRUE(link.advance(50ms));

    // On the worker's thread, so that the step waits when the worker looks for its next work.
    std::atomic<bool> stepped = false;
    if (c.step) {
      link.panel.panel().setObserver([&] {
        if (link.panel.panel().pixelBytesReceived() == 100 && !stepped.exchange(true)) {
          handOverParameter(link.shared, {7, 8, 9});
        }
      });
    }
    std::uint64_t pauses = link.clock.pausesBegun();
    handOverPicture(link.shared, smallFrame(), {}, c.anotherFollows);
    ASSERT_TRUE(link.settle(pauses));  // the frame (and the step) out, pausing again
    link.panel.panel().setObserver(nullptr);
    if (c.nextComes) {
      ASSERT_TRUE(link.advance(30ms));
      pauses = link.clock.pausesBegun();
      handOverPicture(link.shared, smallFrame(), {}, false);
      ASSERT_TRUE(link.settle(pauses));
    } else {
      ASSERT_TRUE(link.advance(200ms));
    }
    link.stop();

    EXPECT_EQ(link.statusReadTimes(), c.reads);
    std::vector<double> commands;
    for (const HeldLink::Sent& sent : link.transfers(TransferDirection::out)) {
      if (sent.code == kPictureCommand && sent.length == 64) commands.push_back(sent.at);
    }
    EXPECT_EQ(commands, c.nextComes ? (std::vector<double>{50, 80}) : (std::vector<double>{50}))
        << "each picture leaves the moment it is handed over";
    if (c.step) {
      EXPECT_EQ(link.panel.panel().settings(), (DisplaySettings{7, 8, 9}));
    }
  }
}

}  // namespace
}  // namespace usbpanel::link
