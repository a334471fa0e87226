// SPDX-License-Identifier: MIT
// The link worker over the virtual panel: the order on the wire, progress, hand-overs during a
// stream and the end of the link.
#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <string>

#include "link/Unit2.h"
#include "link/display_adjustments.h"
#include "link/protocol.h"
#include "support/manual_clock.h"
#include "link/virtual/virtual_backend.h"
#include "link/picture_handover.h"
#include "support/paced_clock.h"
#include "support/recording_reports.h"
#include "support/chunk_plan.h"
#include "support/link_worker_fixture.h"

namespace usbpanel::link {
namespace {

using testing::RecordingReports;
// The wait count 49 is the probe, the 64-byte command and 47 chunks: 768000 bytes make 46 chunks
// of 16384 and a last one of 14336. The picture is handed over before the link starts, so it is
// already waiting when the worker first looks for work.
TEST_F(LinkTest, FullFrameGoesOutAsCommandThenChunksWithProgressAndNoStatusReadBetween) {
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(49); }));
  stop();

  std::vector<std::size_t> expected = {1, 64};
  for (std::size_t length : expectedStream(768000)) expected.push_back(length);
  EXPECT_EQ(outLengths(), expected);
  // The picture waited at the start, so no status read comes before its last chunk.
  const std::vector<TransferRecord> all = transfers();
  for (std::size_t i = 0; i < 49; ++i) EXPECT_EQ(all[i].direction, TransferDirection::out) << i;

  // Progress follows the full chunks only, as k * 100 / 46 in integer division: chunk 1 gives 2,
  // chunk 46 gives 100. The short last chunk reports 0, which ends the sequence.
  std::vector<int> progress;
  for (int k = 1; k <= 46; ++k) progress.push_back(k * 100 / 46);
  progress.push_back(0);
  EXPECT_EQ(reports.progress(), progress);
  EXPECT_EQ(progress[0], 2);
  EXPECT_EQ(progress[45], 100);

  // The waiting command kept its code through the probe.
  ASSERT_EQ(commands(kPictureCommand).size(), 1u);
  EXPECT_EQ(panel.panel().pixelBytesReceived(), 768000u);
  const EncodedFrame sent = patternFrame(768000);
  // Pixels are 16 bits with the low byte first. Pixel (799, 479) is number 383999, so its bytes
  // are 767998 and 767999, the last two of the frame.
  EXPECT_EQ(panel.panel().pixel(0, 0), sent.bytes[0] | sent.bytes[1] << 8);
  EXPECT_EQ(panel.panel().pixel(799, 479), sent.bytes[767998] | sent.bytes[767999] << 8);
}

// A chunk shorter than 16384 ends the stream, so a frame that fills its last chunk is followed by
// an empty one: 16384 bytes go out as 16384 and 0, and an empty frame as a single 0. Without any
// full chunk the only progress is the closing 0.
TEST_F(LinkTest, SmallExactAndEmptyFrames) {
  struct Case {
    std::uint32_t bytes;
    std::vector<std::size_t> stream;
    std::vector<int> progress;
  } cases[] = {{10000, {10000}, {0}}, {16384, {16384, 0}, {100, 0}}, {0, {0}, {0}}, {16386, {16384, 2}, {100, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    panel.panel().clearTransfers();
    // The reports gather over all cases, so the count taken here lets the check below cut off what
    // earlier cases left. It must be read before the hand-over and the start.
    const std::size_t progressBefore = reports.progress().size();
    handOverPicture(shared, patternFrame(c.bytes, {0, 0, static_cast<std::uint16_t>(c.bytes / 2), 1, 0}), {});
    startLink();
    ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(2 + c.stream.size()); }));
    stop();
    // Each case runs a link of its own, which is why every expected list begins with the probe
    // again. The worker is let go before the device.
    worker.reset();
    device.reset();
    std::vector<std::size_t> expected = {1, 64};
    expected.insert(expected.end(), c.stream.begin(), c.stream.end());
    EXPECT_EQ(outLengths(), expected);
    std::vector<int> progress = reports.progress();
    progress.erase(progress.begin(), progress.begin() + static_cast<std::ptrdiff_t>(progressBefore));
    EXPECT_EQ(progress, c.progress);
  }
}

TEST_F(LinkTest, ANewDownloadDuringAStreamReplacesItAfterTheChunkUnderWay) {
  int chunksSeen = 0;
  // The observer counts pixel chunks, not the probe or the command, so the new picture is handed
  // over as the third chunk arrives.
  panel.panel().setObserver([&] {
    if (++chunksSeen == 3) handOverPicture(shared, patternFrame(40000, {0, 0, 200, 100, 0}, 7), {});
  });
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(9); }));
  stop();
  // Probe, command, three chunks of the old frame, then the new command and its whole frame.
  EXPECT_EQ(outLengths(), (std::vector<std::size_t>{1, 64, 16384, 16384, 16384, 64, 16384, 16384, 7232}));
  // The dropped frame gets as far as 300 / 46 = 6 and reports no closing 0. The new one has two
  // full chunks, hence 50 and 100, then 0 with its last 7232 bytes.
  EXPECT_EQ(reports.progress(), (std::vector<int>{2, 4, 6, 50, 100, 0}));
  // The new command, then the new frame from its first byte.
  const EncodedFrame second = patternFrame(40000, {0, 0, 200, 100, 0}, 7);
  const PictureHeader secondHeader = headerOf(second);
  const std::vector<TransferRecord> sent = transfers();
  // These indexes count on no status read coming in between: 0 is the probe, 1 the old command, 2
  // to 4 the old chunks, 5 the new command and 6 to 8 the new chunks. Chunk 8 starts at byte 2 *
  // 16384 = 32768.
  EXPECT_TRUE(std::equal(secondHeader.begin(), secondHeader.end(), sent[5].head.begin()));
  EXPECT_TRUE(std::equal(sent[6].head.begin(), sent[6].head.end(), second.bytes.begin()));
  EXPECT_TRUE(std::equal(sent[8].head.begin(), sent[8].head.end(), second.bytes.begin() + 32768));
  // The panel shows the old frame's three chunks under the whole new frame.
  std::vector<std::uint16_t> expected = blackPanel();
  // Three chunks are 49152 bytes or 24576 pixels: 30 whole rows of 800 and 576 pixels of the next.
  // The order of painting matters, as the new frame covers the left 200 columns of them.
  paint(expected, patternFrame(768000), {0, 0, 800, 480, 0}, 3 * 16384);
  paint(expected, second, {0, 0, 200, 100, 0}, 40000);
  expectPanelShows(panel.panel(), expected, 1);
}

// Unlike a new picture, a step doesn't cut the stream short. Both steps arrive before the frame
// ends, so they share one packet, which makes 1 + 1 + 47 + 1 = 50 out transfers.
TEST_F(LinkTest, AStepDuringAStreamWaitsForItsLastChunkThenGoesWithTheLatestSettings) {
  int chunksSeen = 0;
  panel.panel().setObserver([&] {
    ++chunksSeen;
    if (chunksSeen == 3) handOverParameter(shared, {9, 9, 9});
    if (chunksSeen == 4) handOverParameter(shared, {10, 11, 12});
  });
  const EncodedFrame frame = patternFrame(768000);
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(50); }));
  stop();

  std::vector<std::size_t> expected = {1, 64};
  for (std::size_t length : expectedStream(768000)) expected.push_back(length);
  expected.push_back(64);
  EXPECT_EQ(outLengths(), expected);
  // The frame arrived whole, its end included.
  EXPECT_EQ(panel.panel().pixelBytesReceived(), 768000u);
  EXPECT_EQ(panel.panel().pixel(799, 479), frame.bytes[767998] | frame.bytes[767999] << 8);
  ASSERT_EQ(commands(kParameterCommand).size(), 1u);
  const TransferRecord parameter = commands(kParameterCommand)[0];
  EXPECT_EQ((std::vector<int>{parameter.head[1], parameter.head[2], parameter.head[3]}), (std::vector<int>{10, 11, 12}));
  // Bytes 4-27 are the picture command's, 28-63 zero.
  for (std::size_t i = 4; i < 28; ++i) EXPECT_EQ(parameter.head[i], headerOf(frame)[i]) << i;
  for (std::size_t i = 28; i < 64; ++i) EXPECT_EQ(parameter.head[i], 0) << i;
  EXPECT_EQ(panel.panel().settings(), (DisplaySettings{10, 11, 12}));
}

// Everything is handed over before the start, so the order on the wire is the worker's choice and
// not that of arrival. A first setting of 4 in the packet shows that the later step replaced {1,
// 2, 3}.
TEST_F(LinkTest, APictureAndAStepBothWaitingGoPictureFirstThenTheStep) {
  handOverPicture(shared, patternFrame(100, {0, 0, 50, 1, 0}), {});
  handOverParameter(shared, {1, 2, 3});
  handOverParameter(shared, {4, 5, 6});  // two steps before the worker takes them: one packet
  startLink();
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(4); }));
  stop();
  EXPECT_EQ(outLengths(), (std::vector<std::size_t>{1, 64, 100, 64}));
  EXPECT_EQ(commands(kPictureCommand).size(), 1u);
  ASSERT_EQ(commands(kParameterCommand).size(), 1u);
  EXPECT_EQ(commands(kParameterCommand)[0].head[1], 4);
  EXPECT_EQ(panel.panel().pixelBytesReceived(), 100u);
}

TEST_F(LinkTest, StatusReadsAreAdoptedAndAShortReadKeepsWhatItDidNotBring) {
  handOverParameter(shared, {5, 6, 7});
  startLink();
  ASSERT_TRUE(RecordingReports::waitUntil([&] {
    const auto adopted = reports.adopted();
    return !adopted.empty() && adopted.back() == DisplaySettings{5, 6, 7};
  }));
  panel.shortStatusReads(3);  // bytes 0-2 only: saturation stays what the buffer held
  // The short reads must be set up before this step. A full read after it would put 10 in the
  // buffer, later short reads would keep that, and {8, 9, 7} would never be reported.
  handOverParameter(shared, {8, 9, 10});
  ASSERT_TRUE(RecordingReports::waitUntil([&] {
    const auto adopted = reports.adopted();
    return !adopted.empty() && adopted.back() == DisplaySettings{8, 9, 7};
  }));
  stop();
  EXPECT_EQ(reports.ended(), 1);
}

TEST_F(LinkTest, CloseWhileIdleOrDuringADownloadEndsTheWorkerAfterTheTransferUnderWay) {
  startLink();
  ASSERT_TRUE(reports.waitForAdopted(2));
  stop();
  EXPECT_TRUE(worker->finished());
  EXPECT_EQ(reports.ended(), 1);

  worker.reset();
  device.reset();
  int chunksSeen = 0;
  // Clearing the flag as the fifth chunk arrives leaves 42 of the 47 chunks unsent. That chunk
  // still counts as sent, but neither another chunk nor a closing empty one follows.
  panel.panel().setObserver([&] {
    if (++chunksSeen == 5) shared.flags.LinkRunning = false;
  });
  panel.panel().clearTransfers();
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  // There is no stop() before this wait, so the worker has to end by the flag cleared in the
  // observer.
  worker->waitFor();
  EXPECT_EQ(outLengths(), (std::vector<std::size_t>{1, 64, 16384, 16384, 16384, 16384, 16384}));
  // One end for each of the two links, since the reports outlive the worker.
  EXPECT_EQ(reports.ended(), 2);
}

}  // namespace
}  // namespace usbpanel::link
