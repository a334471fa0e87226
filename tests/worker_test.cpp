// SPDX-License-Identifier: MIT
// The link worker over the virtual panel: the order on the wire, progress, hand-overs during a
// stream, the end of the link and every failure.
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

namespace usbpanel::link {
namespace {

using testing::ManualClock;

using testing::RecordingReports;

// A frame of `byteCount` bytes whose every byte pair differs, placed as given.
EncodedFrame patternFrame(std::uint32_t byteCount, PicturePlacement placement = {0, 0, 800, 480, 0},
                          std::uint8_t seed = 0) {
  EncodedFrame frame;
  // The buffer holds a whole 800 x 480 picture at two bytes a pixel, 768,000 bytes, whatever
  // `byteCount` says. `byteCount` alone sets how much of it belongs to the frame.
  frame.bytes.resize(768000);
  // `i * 31` alone repeats every 256 bytes, so all chunks of 16384 bytes would look alike. `i /
  // 251` breaks that: with seed 0, byte 0 is 0 and byte 16384 is 65, so a chunk sent twice or out
  // of order shows up in the pixels.
  for (std::size_t i = 0; i < frame.bytes.size(); ++i) frame.bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251 + seed);
  frame.byteCount = byteCount;
  frame.placement = placement;
  return frame;
}

// The picture command handed over with a pattern frame.
PictureHeader headerOf(const EncodedFrame& frame) { return composePictureHeader(frame.placement, {}, frame.byteCount); }

// What the panel shows once the first `bytes` bytes of `frame` have landed at `placement` over `shown`.
void paint(std::vector<std::uint16_t>& shown, const EncodedFrame& frame, PicturePlacement placement, std::size_t bytes) {
  // Two bytes make one pixel, and words fill the placement row by row. The width must not be zero
  // once there is a word to place.
  for (std::size_t word = 0; word < bytes / 2; ++word) {
    const std::size_t x = placement.x + word % placement.width;
    const std::size_t y = placement.y + word / placement.width;
    // The low byte comes first. A pixel off the panel is dropped but still uses up its word: at x
    // 700 and width 300, words 0-99 are visible, words 100-299 are not, and word 300 starts the
    // next row at x 700.
    if (x < 800 && y < 480) shown[y * 800 + x] = static_cast<std::uint16_t>(frame.bytes[2 * word] | frame.bytes[2 * word + 1] << 8);
  }
}

std::vector<std::uint16_t> blackPanel() { return std::vector<std::uint16_t>(800 * 480, 0); }

// Compared row by row, so that a failure names the first wrong rows instead of dumping 384,000 words.
// `framesCut`: frames the host left unfinished on purpose, each a protocol error to the panel.
void expectPanelShows(const VirtualPanel& panel, const std::vector<std::uint16_t>& expected,
                      std::uint64_t framesCut = 0) {
  const std::vector<std::uint16_t> shown = panel.framebuffer();
  // Leaves this helper when the sizes differ, because the row comparison below would otherwise run
  // past the end of the shorter vector.
  ASSERT_EQ(shown.size(), expected.size());
  int wrongRows = 0;
  for (std::size_t row = 0; row < 480; ++row) {
    const auto begin = static_cast<std::ptrdiff_t>(row * 800);
    // `wrongRows` grows only when the comparison fails, since `&&` stops before it for an equal
    // row. The first three wrong rows are named; the rest are only counted.
    if (!std::equal(shown.begin() + begin, shown.begin() + begin + 800, expected.begin() + begin) && ++wrongRows <= 3) {
      ADD_FAILURE() << "row " << row << " differs from the frame sent";
    }
  }
  EXPECT_EQ(wrongRows, 0);
  // The count for this one rule and the count over all rules must both equal `framesCut`, so a
  // breach of any other rule fails the check too.
  EXPECT_EQ(panel.protocolErrors(ProtocolRule::unfinishedFrame), framesCut);
  EXPECT_EQ(panel.protocolErrors(), framesCut);
}

class LinkTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves the test body early, so the worker is stopped and joined here, before
  // the members it was given are destroyed.
  ~LinkTest() override { stop(); }

  void startLink() {
    device = backend.createDevice();
    // An ASSERT in a helper leaves only the helper: if the device does not open, no worker is made
    // and the test body goes on.
    ASSERT_TRUE(device->open(0));
    const std::vector<UsbEndpoint*> endpoints = device->endpoints();
    // Set before the worker starts, because a cleared flag is what tells it to end.
    shared.flags.LinkRunning = true;
    // The out endpoint goes first and the in endpoint second, here entries 2 and 1 of the device's
    // list.
    worker = std::make_unique<USB_Connect>(shared, LinkEndpoints{endpoints[2], endpoints[1]}, reports, clock);
    worker->start(ThreadPriority::highest);
  }

  // May run more than once for a link: most tests call it and the destructor calls it again. The
  // null check covers a worker that was never made or was already reset.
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

  // True once a status read is logged after at least `afterOuts` out transfers. Tests use it to
  // know a send is over: a full frame needs 49, which is the probe, the command and 47 chunks.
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
    // The length is checked along with the code because pixel data may begin with the same byte. A
    // command cut to 63 bytes is not counted.
    std::vector<TransferRecord> found;
    for (const TransferRecord& t : transfers())
      if (t.direction == TransferDirection::out && t.length == 64 && t.head[0] == code) found.push_back(t);
    return found;
  }

  // Keep this order of members. `backend` is built from `clock` and `panel` comes from `backend`;
  // on destruction the order reverses, so the worker goes before the device whose endpoints it
  // holds.
  testing::PacedClock clock;
  VirtualBackend backend{clock};
  VirtualDevice& panel = backend.addPanel();
  LinkShared shared;
  RecordingReports reports;
  std::unique_ptr<UsbDevice> device;
  std::unique_ptr<USB_Connect> worker;
};

std::vector<std::size_t> expectedStream(std::uint32_t byteCount) {
  // Widens the planned chunk lengths to `std::size_t`, so that they compare directly with
  // `outLengths()`.
  std::vector<std::size_t> lengths;
  for (std::uint32_t length : testing::chunkPlan(byteCount)) lengths.push_back(length);
  return lengths;
}

TEST_F(LinkTest, FullFrameGoesOutAsCommandThenChunksWithProgressAndNoStatusReadBetween) {
  // Handed over before the link starts, so the worker finds the picture waiting on its first pass.
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(49); }));
  stop();

  // The 1-byte probe and the 64-byte picture command come before the chunks.
  std::vector<std::size_t> expected = {1, 64};
  for (std::size_t length : expectedStream(768000)) expected.push_back(length);
  EXPECT_EQ(outLengths(), expected);
  // The picture waited at the start, so no status read comes before its last chunk.
  const std::vector<TransferRecord> all = transfers();
  for (std::size_t i = 0; i < 49; ++i) EXPECT_EQ(all[i].direction, TransferDirection::out) << i;

  std::vector<int> progress;
  // 768,000 bytes are 46 full chunks and a last one of 14,336. Each full chunk reports its share
  // in whole percent, rounded down: 1 gives 2, 23 gives 50, 46 gives 100. The short last chunk
  // reports 0.
  for (int k = 1; k <= 46; ++k) progress.push_back(k * 100 / 46);
  progress.push_back(0);
  EXPECT_EQ(reports.progress(), progress);
  EXPECT_EQ(progress[0], 2);
  EXPECT_EQ(progress[45], 100);

  // The waiting command kept its code through the probe.
  ASSERT_EQ(commands(kPictureCommand).size(), 1u);
  EXPECT_EQ(panel.panel().pixelBytesReceived(), 768000u);
  const EncodedFrame sent = patternFrame(768000);
  EXPECT_EQ(panel.panel().pixel(0, 0), sent.bytes[0] | sent.bytes[1] << 8);
  EXPECT_EQ(panel.panel().pixel(799, 479), sent.bytes[767998] | sent.bytes[767999] << 8);
}

TEST_F(LinkTest, SmallExactAndEmptyFrames) {
  // A stream ends with a transfer shorter than 16384 bytes. A frame of exactly 16384 therefore
  // gets an empty transfer after it, and an empty frame is one empty transfer. Only full chunks
  // report a percentage; the closing transfer reports 0.
  struct Case {
    std::uint32_t bytes;
    std::vector<std::size_t> stream;
    std::vector<int> progress;
  } cases[] = {{10000, {10000}, {0}}, {16384, {16384, 0}, {100, 0}}, {0, {0}, {0}}, {16386, {16384, 2}, {100, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The panel and the reports serve every case, so the transfer log is emptied here, while the
    // progress list keeps growing and its old length is noted.
    panel.panel().clearTransfers();
    const std::size_t progressBefore = reports.progress().size();
    // One row of `bytes / 2` pixels makes the placement match the byte count; 16386 bytes give a
    // width of 8193, which still fits 16 bits.
    handOverPicture(shared, patternFrame(c.bytes, {0, 0, static_cast<std::uint16_t>(c.bytes / 2), 1, 0}), {});
    startLink();
    ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(2 + c.stream.size()); }));
    stop();
    // The worker goes before the device, since it was given that device's endpoints.
    worker.reset();
    device.reset();
    std::vector<std::size_t> expected = {1, 64};
    expected.insert(expected.end(), c.stream.begin(), c.stream.end());
    EXPECT_EQ(outLengths(), expected);
    std::vector<int> progress = reports.progress();
    // Drops what earlier cases reported, leaving this case's values.
    progress.erase(progress.begin(), progress.begin() + static_cast<std::ptrdiff_t>(progressBefore));
    EXPECT_EQ(progress, c.progress);
  }
}

TEST_F(LinkTest, ANewDownloadDuringAStreamReplacesItAfterTheChunkUnderWay) {
  int chunksSeen = 0;
  panel.panel().setObserver([&] {
    // Handing over from the observer at the third chunk ties the change to a fixed point in the
    // stream instead of to thread timing. The test for equality makes it happen once, though the
    // new frame's chunks are counted too.
    if (++chunksSeen == 3) handOverPicture(shared, patternFrame(40000, {0, 0, 200, 100, 0}, 7), {});
  });
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(9); }));
  stop();
  // Probe, command, three chunks of the old frame, then the new command and its whole frame.
  EXPECT_EQ(outLengths(), (std::vector<std::size_t>{1, 64, 16384, 16384, 16384, 64, 16384, 16384, 7232}));
  // The old frame got through 3 of its 46 full chunks: 2, 4, 6. The new one has two full chunks
  // and a rest of 7232 bytes, so the bar starts over with 50, 100 and 0.
  EXPECT_EQ(reports.progress(), (std::vector<int>{2, 4, 6, 50, 100, 0}));
  // The new command, then the new frame from its first byte.
  const EncodedFrame second = patternFrame(40000, {0, 0, 200, 100, 0}, 7);
  const PictureHeader secondHeader = headerOf(second);
  const std::vector<TransferRecord> sent = transfers();
  EXPECT_TRUE(std::equal(secondHeader.begin(), secondHeader.end(), sent[5].head.begin()));
  EXPECT_TRUE(std::equal(sent[6].head.begin(), sent[6].head.end(), second.bytes.begin()));
  // Entry 8 is the new frame's third chunk, which must start at byte 2 * 16384 = 32768.
  EXPECT_TRUE(std::equal(sent[8].head.begin(), sent[8].head.end(), second.bytes.begin() + 32768));
  // The panel shows the old frame's three chunks under the whole new frame.
  std::vector<std::uint16_t> expected = blackPanel();
  // Three chunks are 24,576 pixels: rows 0-29 and 576 pixels of row 30. The order of the two
  // paints matters, as the new frame covers the top left 200 x 100 of the same area.
  paint(expected, patternFrame(768000), {0, 0, 800, 480, 0}, 3 * 16384);
  paint(expected, second, {0, 0, 200, 100, 0}, 40000);
  expectPanelShows(panel.panel(), expected, 1);
}

TEST_F(LinkTest, AStepDuringAStreamWaitsForItsLastChunkThenGoesWithTheLatestSettings) {
  int chunksSeen = 0;
  panel.panel().setObserver([&] {
    ++chunksSeen;
    // Two steps arrive while the stream is running. Exactly one parameter command may follow, with
    // the values of the second.
    if (chunksSeen == 3) handOverParameter(shared, {9, 9, 9});
    if (chunksSeen == 4) handOverParameter(shared, {10, 11, 12});
  });
  const EncodedFrame frame = patternFrame(768000);
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  // 50 out transfers: the probe, the picture command, 47 chunks and the parameter command.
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
  // The first step had 1 in this byte, so 4 shows that the second replaced it.
  EXPECT_EQ(commands(kParameterCommand)[0].head[1], 4);
  EXPECT_EQ(panel.panel().pixelBytesReceived(), 100u);
}

TEST_F(LinkTest, StatusReadsAreAdoptedAndAShortReadKeepsWhatItDidNotBring) {
  handOverParameter(shared, {5, 6, 7});
  startLink();
  // This wait must come before reads are shortened: it makes sure the buffer holds 7 as its last
  // saturation, the value the later check relies on.
  ASSERT_TRUE(RecordingReports::waitUntil([&] {
    const auto adopted = reports.adopted();
    return !adopted.empty() && adopted.back() == DisplaySettings{5, 6, 7};
  }));
  panel.shortStatusReads(3);  // bytes 0-2 only: saturation stays what the buffer held
  handOverParameter(shared, {8, 9, 10});
  ASSERT_TRUE(RecordingReports::waitUntil([&] {
    const auto adopted = reports.adopted();
    // The panel was sent 10 for the third value, but a 3-byte read does not bring it, so the 7
    // from the last full read stays.
    return !adopted.empty() && adopted.back() == DisplaySettings{8, 9, 7};
  }));
  stop();
  EXPECT_EQ(reports.ended(), 1);
}

TEST_F(LinkTest, CloseWhileIdleOrDuringADownloadEndsTheWorkerAfterTheTransferUnderWay) {
  startLink();
  // Two adopted status reads show that the worker is past its probe and idling in its loop.
  ASSERT_TRUE(reports.waitForAdopted(2));
  stop();
  EXPECT_TRUE(worker->finished());
  EXPECT_EQ(reports.ended(), 1);

  worker.reset();
  device.reset();
  int chunksSeen = 0;
  panel.panel().setObserver([&] {
    // The flag falls during the fifth chunk. That chunk is still logged, and no sixth one and no
    // closing transfer follow.
    if (++chunksSeen == 5) shared.flags.LinkRunning = false;
  });
  panel.panel().clearTransfers();
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  // Waits without calling `stop()`, so the observer's change of the flag is the only thing that
  // ends this worker.
  worker->waitFor();
  EXPECT_EQ(outLengths(), (std::vector<std::size_t>{1, 64, 16384, 16384, 16384, 16384, 16384}));
  // `reports` is shared by both links, so the total is one end for each.
  EXPECT_EQ(reports.ended(), 2);
}

struct FailureCase {
  const char* name;
  bool downloadWaiting;
  // Transfers are numbered from 1 in both directions. With a download waiting, 1 is the probe, 2
  // the command and 3 the first chunk; without one, 2 and 3 are status reads.
  std::function<void(VirtualDevice&)> fault;
  bool linkEnds;
  // The transfer that fails is part of the list, and a shortened one appears with its shortened
  // length.
  std::vector<std::size_t> outs;  // the out transfers made before the link ended (or the first ones)
};

// GoogleTest finds this by its name and signature and prints the case name in messages, instead of
// the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WorkerFailureTest : public LinkTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorkerFailureTest, FollowsTheFailureTable) {
  const FailureCase& c = GetParam();
  // Set up before the link starts, so that transfer numbers count from the probe.
  c.fault(panel);
  if (c.downloadWaiting) handOverPicture(shared, patternFrame(768000), {});
  startLink();
  if (c.linkEnds) {
    ASSERT_TRUE(reports.waitForEnd());
    // The worker clears the flag itself when a failure ends the link; `stop()` has not run yet.
    EXPECT_FALSE(shared.flags.LinkRunning);
    // `PicturePending` is read under `LinkLock`. The lock ends with this block, so it is not held
    // while `stop()` waits for the worker.
    std::scoped_lock lock(shared.LinkLock);
    // A failed link also drops the waiting picture, so the next link does not send it unasked.
    EXPECT_FALSE(shared.flags.PicturePending);
  } else {
    ASSERT_TRUE(reports.waitForAdopted(2)) << "the loop goes on to its status reads";
  }
  stop();
  std::vector<std::size_t> outs = outLengths();
  // A link that survives may send more than the case lists: after a failed probe the whole frame
  // follows, but only its first three transfers are compared. Taking the smaller size keeps
  // `resize` from padding a log that is too short with zeros.
  outs.resize(std::min(outs.size(), c.outs.size()));
  EXPECT_EQ(outs, c.outs);
  if (c.linkEnds) {
    EXPECT_EQ(outLengths().size(), c.outs.size()) << "nothing is sent after the failure";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, WorkerFailureTest,
    ::testing::Values(
        FailureCase{"ProbeFails", true, [](VirtualDevice& d) { d.failTransfer(1); }, false, {1, 64, 16384}},
        FailureCase{"ProbeNeverCompletes", false, [](VirtualDevice& d) { d.neverCompleteTransfer(1); }, false, {1}},
        FailureCase{"CommandFails", true, [](VirtualDevice& d) { d.failTransfer(2); }, true, {1, 64}},
        FailureCase{"ChunkFails", true, [](VirtualDevice& d) { d.failTransfer(5); }, true, {1, 64, 16384, 16384, 16384}},
        FailureCase{"ChunkIsShort", true, [](VirtualDevice& d) { d.shortenTransfer(4, 16000); }, true,
                    {1, 64, 16384, 16000}},
        FailureCase{"CommandIsShort", true, [](VirtualDevice& d) { d.shortenTransfer(2, 63); }, true, {1, 63}},
        FailureCase{"ChunkNeverCompletes", true, [](VirtualDevice& d) { d.neverCompleteTransfer(4); }, true,
                    {1, 64, 16384, 16384}},
        FailureCase{"StatusReadFails", false, [](VirtualDevice& d) { d.failTransfer(3); }, true, {1}},
        FailureCase{"StatusReadNeverAnswered", false, [](VirtualDevice& d) { d.stallStatusReads(); }, true, {1}},
        FailureCase{"UnplugDuringStream", true, [](VirtualDevice& d) { d.unplugAtTransfer(10); }, true,
                    {1, 64, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(LinkTest, AfterAFailedChunkTheNextLinkSendsNoChunkUntilANewDownloadWhichThePanelThenShows) {
  // Transfer 4 is the second chunk, so only the first 16384 bytes reach the panel.
  panel.failTransfer(4);
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  ASSERT_TRUE(reports.waitForEnd());
  EXPECT_EQ(reports.progress(), (std::vector<int>{2, 4}));  // the bar keeps the failed chunk's value
  worker.reset();
  device.reset();
  panel.panel().clearTransfers();
  startLink();
  // The first link ended in its stream, before any status read, so all three come from the second
  // link. By then a leftover picture would have been sent.
  ASSERT_TRUE(reports.waitForAdopted(3));
  EXPECT_EQ(outLengths(), (std::vector<std::size_t>{1}));

  // The panel was left mid-stream; the new link's probe ends that, so the next picture lands whole.
  const PicturePlacement placement{100, 50, 300, 200, 0};
  handOverPicture(shared, patternFrame(120000, placement, 3), {});
  // 120,000 bytes are seven full chunks and one of 5312; with the probe and the command that makes
  // 10 out transfers.
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(10); }));
  stop();
  std::vector<std::uint16_t> expected = blackPanel();
  paint(expected, patternFrame(768000), {0, 0, 800, 480, 0}, 16384);
  paint(expected, patternFrame(120000, placement, 3), placement, 120000);
  // No cut frame is expected here, unlike when a new picture replaces one in mid-stream.
  expectPanelShows(panel.panel(), expected);
}

TEST_F(LinkTest, AfterAnUnplugAtTheTenthTransferAndAReplugTheNextDownloadIsShownWhole) {
  panel.unplugAtTransfer(10);
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  ASSERT_TRUE(reports.waitForEnd());
  worker.reset();
  device.reset();
  panel.replug();
  // A picture off the right edge with many visible rows: a wrong row stride shows in every row.
  const PicturePlacement placement{700, 100, 300, 200, 0};
  // Handed over only after the first link has ended, because a failing link clears the waiting
  // picture.
  handOverPicture(shared, patternFrame(120000, placement, 5), {});
  panel.panel().clearTransfers();
  startLink();
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(10); }));
  stop();
  EXPECT_EQ(outLengths(), (std::vector<std::size_t>{1, 64, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 5312}));
  std::vector<std::uint16_t> expected = blackPanel();
  // Seven chunks are 57,344 pixels, which end in row 71. The second picture starts at row 100, so
  // both can be checked without overlap.
  paint(expected, patternFrame(768000), {0, 0, 800, 480, 0}, 7 * 16384);  // transfers 3 to 9 went through
  paint(expected, patternFrame(120000, placement, 5), placement, 120000);
  expectPanelShows(panel.panel(), expected);
}

// An endpoint that logs every call and whose transfers never complete.
class LoggingEndpoint final : public UsbEndpoint {
 public:
  LoggingEndpoint(std::uint8_t address, std::vector<std::string>& log, std::mutex& mutex)
      : address_(address), log_(log), mutex_(mutex) {}
  std::uint8_t address() const override { return address_; }
  TransferContext startTransfer(std::span<std::uint8_t> buffer) override {
    note("start " + std::to_string(buffer.size()));
    return {++id_, false};
  }
  // Returns at once, as if the time had run out, so the time-out is logged but not waited for.
  bool waitForTransfer(const TransferContext&, std::chrono::milliseconds timeout) override {
    note("wait " + std::to_string(timeout.count()));
    return false;
  }
  void cancelTransfer(const TransferContext&) override { note("cancel"); }
  // Reports a failed transfer that moved no bytes.
  bool completeTransfer(const TransferContext&, std::size_t& length) override {
    note("complete");
    length = 0;
    return false;
  }
  bool clearHalt() override {
    note("clear halt");
    return true;
  }

 private:
  void note(std::string entry) {
    std::scoped_lock lock(mutex_);
    // The top bit of a USB endpoint address gives the direction: 0x81 is logged as in, 0x02 as
    // out. Both endpoints write to one log under one mutex, so it shows the order across them.
    log_.push_back((address_ & 0x80 ? "in " : "out ") + entry);
  }
  const std::uint8_t address_;
  // The log and the mutex belong to the test and must outlive the endpoint.
  std::vector<std::string>& log_;
  std::mutex& mutex_;
  std::uint64_t id_ = 0;
};

TEST(LinkCallOrder, ATransferThatNeverCompletesIsWaitedForThenCancelledThenCompleted) {
  std::vector<std::string> log;
  std::mutex mutex;
  LoggingEndpoint out(0x02, log, mutex);
  LoggingEndpoint in(0x81, log, mutex);
  LinkShared shared;
  RecordingReports reports;
  ManualClock clock;
  shared.flags.LinkRunning = true;
  USB_Connect worker(shared, {&out, &in}, reports, clock);
  worker.start(ThreadPriority::normal);
  ASSERT_TRUE(reports.waitForEnd());
  // Joins the worker, so that `log` can be read below without taking the mutex.
  worker.waitFor();
  // Both halts are cleared before the first transfer; the probe's failure is let go; the status
  // read's ends the link.
  EXPECT_EQ(log, (std::vector<std::string>{"out clear halt", "in clear halt", "out start 1", "out wait 2000", "out cancel", "out complete", "in start 64",
                                           "in wait 2000", "in cancel", "in complete"}));
}

TEST_F(LinkTest, TimeOutsAndPausesRunOnTheClock) {
  panel.stallStatusReads();
  const auto start = clock.elapsed();
  startLink();
  ASSERT_TRUE(reports.waitForEnd());
  // One status read waited 2000 ms and was cancelled, then the 200 ms pause was still made.
  EXPECT_EQ(clock.elapsed() - start, std::chrono::milliseconds(2200));
}

// The real clock, in two cases only: status reads are at least 200 ms apart, and an unanswered
// read ends the link after its 2000 ms time-out and the pause.
TEST(LinkRealClock, StatusReadsPauseAndAnUnansweredReadTimesOut) {
  VirtualBackend backend;
  VirtualDevice& panel = backend.addPanel();
  LinkShared shared;
  RecordingReports reports;
  std::unique_ptr<UsbDevice> device = backend.createDevice();
  ASSERT_TRUE(device->open(0));
  shared.flags.LinkRunning = true;
  // Taken before the worker starts, so the measured span cannot be shorter than the pauses inside
  // it.
  const auto begin = std::chrono::steady_clock::now();
  USB_Connect worker(shared, {device->endpoints()[2], device->endpoints()[1]}, reports);
  worker.start();
  ASSERT_TRUE(reports.waitForAdopted(3));
  // Three reads have two pauses between them, 2 * 200 ms. Only a lower bound is checked, as a busy
  // machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(400));
  panel.stallStatusReads();
  const auto stalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(reports.waitForEnd());
  // Asks only for the time-out, not for the pause that follows it.
  EXPECT_GE(std::chrono::steady_clock::now() - stalled, std::chrono::milliseconds(2000));
  worker.waitFor();
}

}  // namespace
}  // namespace usbpanel::link
