// SPDX-License-Identifier: MIT
// The link worker over the virtual panel when things fail: the failure table, what the next link sends
// after a failed chunk or an unplug, the order of calls on a transfer that never completes, and the clocks.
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

using testing::ManualClock;

using testing::RecordingReports;

struct FailureCase {
  const char* name;
  bool downloadWaiting;
  std::function<void(VirtualDevice&)> fault;
  bool linkEnds;
  std::vector<std::size_t> outs;  // the out transfers made before the link ended (or the first ones)
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WorkerFailureTest : public LinkTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorkerFailureTest, FollowsTheFailureTable) {
  const FailureCase& c = GetParam();
  c.fault(panel);
  if (c.downloadWaiting) handOverPicture(shared, patternFrame(768000), {});
  startLink();
  if (c.linkEnds) {
    ASSERT_TRUE(reports.waitForEnd());
    EXPECT_FALSE(shared.flags.LinkRunning);
    std::scoped_lock lock(shared.LinkLock);
    EXPECT_FALSE(shared.flags.PicturePending);
  } else {
    ASSERT_TRUE(reports.waitForAdopted(2)) << "the loop goes on to its status reads";
  }
  stop();
  std::vector<std::size_t> outs = outLengths();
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
  panel.failTransfer(4);
  handOverPicture(shared, patternFrame(768000), {});
  startLink();
  ASSERT_TRUE(reports.waitForEnd());
  EXPECT_EQ(reports.progress(), (std::vector<int>{2, 4}));  // the bar keeps the failed chunk's value
  worker.reset();
  device.reset();
  panel.panel().clearTransfers();
  startLink();
  ASSERT_TRUE(reports.waitForAdopted(3));
  EXPECT_EQ(outLengths(), (std::vector<std::size_t>{1}));

  // The panel was left mid-stream; the new link's probe ends that, so the next picture lands whole.
  const PicturePlacement placement{100, 50, 300, 200, 0};
  handOverPicture(shared, patternFrame(120000, placement, 3), {});
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(10); }));
  stop();
  std::vector<std::uint16_t> expected = blackPanel();
  paint(expected, patternFrame(768000), {0, 0, 800, 480, 0}, 16384);
  paint(expected, patternFrame(120000, placement, 3), placement, 120000);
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
  handOverPicture(shared, patternFrame(120000, placement, 5), {});
  panel.panel().clearTransfers();
  startLink();
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return statusReadsResumed(10); }));
  stop();
  EXPECT_EQ(outLengths(), (std::vector<std::size_t>{1, 64, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 5312}));
  std::vector<std::uint16_t> expected = blackPanel();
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
  bool waitForTransfer(const TransferContext&, std::chrono::milliseconds timeout) override {
    note("wait " + std::to_string(timeout.count()));
    return false;
  }
  void cancelTransfer(const TransferContext&) override { note("cancel"); }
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
    log_.push_back((address_ & 0x80 ? "in " : "out ") + entry);
  }
  const std::uint8_t address_;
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
  const auto begin = std::chrono::steady_clock::now();
  USB_Connect worker(shared, {device->endpoints()[2], device->endpoints()[1]}, reports);
  worker.start();
  ASSERT_TRUE(reports.waitForAdopted(3));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(400));
  panel.stallStatusReads();
  const auto stalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(reports.waitForEnd());
  EXPECT_GE(std::chrono::steady_clock::now() - stalled, std::chrono::milliseconds(2000));
  worker.waitFor();
}

}  // namespace
}  // namespace usbpanel::link
