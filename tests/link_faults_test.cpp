// SPDX-License-Identifier: MIT
// The link worker against what a real bus does: halts, a failed probe, faults on the picture
// command and on a stream's last transfer, cut, late and slow transfers, and odd status reads.
// Each is judged by what the panel then shows and by whether the link went on or ended.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "link/Unit2.h"
#include "link/picture_handover.h"
#include "link/virtual/virtual_backend.h"
#include "support/link_worker_fixture.h"
#include "support/paced_clock.h"
#include "support/recording_reports.h"

namespace usbpanel::link {
namespace {

using namespace std::chrono_literals;
using testing::RecordingReports;

// In a USB endpoint address the top bit gives the direction: 0x02 is endpoint 2 OUT and 0x81 is
// endpoint 1 IN.
constexpr std::uint8_t kOut = 0x02;
constexpr std::uint8_t kIn = 0x81;

// 100 x 200 at 10, 20: 40,000 bytes, two full chunks and 7,232 bytes.
const PicturePlacement kSmall{10, 20, 100, 200, 0};
// 64 x 256: 32,768 bytes, two full chunks and a 0-byte last transfer.
const PicturePlacement kExact{0, 0, 64, 256, 0};

// Two bytes a pixel. The width is widened before the multiplication, since a full panel of 800 x
// 480 needs 768,000 bytes.
std::uint32_t bytesOf(const PicturePlacement& at) { return std::uint32_t{at.width} * at.height * 2; }

// The clock, the virtual panel and the shared state last for the whole test, while each link gets
// its own reports, device and worker. A test usually arms a fault by transfer number, hands a
// picture over and then starts the link, so the worker meets both from its first transfer on.
class LinkFaultTest : public ::testing::Test {
 protected:
  // Joins the worker even when a failed ASSERT has left the test early, before the members it uses
  // are destroyed.
  ~LinkFaultTest() override { stop(); }

  void startLink() {
    // The worker of the link before still uses the reports and device replaced below, so it has to
    // be gone first.
    stop();
    reports = std::make_unique<RecordingReports>();
    device = backend.createDevice();
    // On a failure only this helper returns: LinkRunning stays false and no worker is made.
    ASSERT_TRUE(device->open(0));
    const std::vector<UsbEndpoint*> endpoints = device->endpoints();
    shared.flags.LinkRunning = true;
    worker = std::make_unique<USB_Connect>(shared, LinkEndpoints{endpoints[2], endpoints[1]}, *reports, clock);
    worker->start(ThreadPriority::highest);
  }
  void stop() {
    // The flag has to fall before the join, or the worker would have no reason to finish. With no
    // worker left this does nothing more, so it may be called repeatedly.
    shared.flags.LinkRunning = false;
    if (worker) worker->waitFor();
    worker.reset();
  }
  void download(const PicturePlacement& at, std::uint8_t seed) {
    // Goes into the shared state, which needs no running link: the tests hand the picture over
    // first and the next link finds it there.
    handOverPicture(shared, patternFrame(bytesOf(at), at, seed), {});
  }
  // A status read after everything handed over went: the download is done and the link went on.
  bool readsAfterDownload() {
    // No status read happens while a download waits, so any read adopted on this link came after it.
    return RecordingReports::waitUntil([&] { return reports->ended() > 0 || !reports->adopted().empty(); }) &&
           reports->ended() == 0 && !reports->adopted().empty();
  }
  // The picture's visible part on the panel equals the frame sent.
  void expectShows(const PicturePlacement& at, std::uint8_t seed) {
    // The same placement and seed give the same frame again, so a test need only remember the
    // seed.
    const EncodedFrame frame = patternFrame(bytesOf(at), at, seed);
    const std::vector<std::uint16_t> shown = panel.panel().framebuffer();
    // Counted and reported once, as a wrong full-panel picture would otherwise print up to 384,000
    // failures.
    int wrong = 0;
    for (std::size_t y = 0; y < at.height; ++y) {
      for (std::size_t x = 0; x < at.width; ++x) {
        const std::size_t word = y * at.width + x;
        // Low byte first: the bytes 0x34, 0x12 make the word 0x1234.
        const auto sent = static_cast<std::uint16_t>(frame.bytes[2 * word] | frame.bytes[2 * word + 1] << 8);
        // The framebuffer has rows of 800 words. The first pixel of kSmall, at 10, 20, is word 20
        // * 800 + 10 = 16,010.
        if (shown[(at.y + y) * 800 + at.x + x] != sent) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ from the frame sent";
  }

  // Declaration order matters: the backend is built on the clock and the panel reference comes
  // from the backend. The worker stands last so that it is destroyed before all it uses.
  testing::PacedClock clock;
  VirtualBackend backend{clock};
  VirtualDevice& panel = backend.addPanel();
  LinkShared shared;
  std::unique_ptr<RecordingReports> reports;
  std::unique_ptr<UsbDevice> device;
  std::unique_ptr<USB_Connect> worker;
};

TEST_F(LinkFaultTest, HaltsLeftOnEitherEndpointAreClearedBeforeTheLinksFirstTransfer) {
  for (const std::vector<std::uint8_t>& halted : {std::vector{kOut}, std::vector{kIn}, std::vector{kOut, kIn}}) {
    SCOPED_TRACE(halted.size() == 2 ? "both" : halted[0] == kOut ? "out" : "in");
    stop();
    // Empties the record, so that the first transfer found below is this link's probe.
    panel.panel().clearTransfers();
    // The count runs on over the rounds, so each round compares the difference.
    const int clearedBefore = panel.haltsCleared();
    for (const std::uint8_t endpoint : halted) panel.haltEndpoint(endpoint);
    download(kSmall, 1);
    startLink();
    ASSERT_TRUE(readsAfterDownload()) << "the link ended on the halt";
    const std::vector<TransferRecord> sent = panel.panel().transfers();
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent[0].ok && sent[0].length == 1) << "the probe went through";
    // Exactly one clearing for each halted endpoint: an endpoint that was not halted must not be
    // counted.
    EXPECT_EQ(panel.haltsCleared() - clearedBefore, static_cast<int>(halted.size()));
    expectShows(kSmall, 1);
    EXPECT_EQ(panel.panel().protocolErrors(), 0u);
  }
}

TEST_F(LinkFaultTest, AProbeThatFailsStallsTimesOutOrCompletesLateIsLetGo) {
  struct Case {
    const char* name;
    // Called only once the link before has stopped. The number of the next transfer is worked out
    // at the call and would be wrong if a worker were still starting transfers.
    void (*arm)(VirtualDevice&);
  } cases[] = {
      {"fails", [](VirtualDevice& d) { d.failTransfer(d.transfersStarted() + 1); }},
      {"stalls", [](VirtualDevice& d) { d.stallTransfer(d.transfersStarted() + 1); }},
      {"times out", [](VirtualDevice& d) { d.neverCompleteTransfer(d.transfersStarted() + 1); }},
      {"completes late", [](VirtualDevice& d) { d.completeLate(d.transfersStarted() + 1); }},
  };
  std::uint8_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop();
    // Transfers are numbered over the panel's whole life, so after 7 of them the next link's probe
    // is number 8.
    const std::uint64_t probe = panel.transfersStarted() + 1;
    c.arm(panel);
    // A new seed for each case, so the picture left on the panel by the case before cannot pass
    // for this one.
    download(kSmall, ++seed);
    startLink();
    ASSERT_TRUE(readsAfterDownload()) << "the link ended after its probe";
    int onProbe = 0;
    for (const FaultHit& hit : panel.faultHits()) {
      // The hits of earlier cases are still in the list, hence the match by number. A stall can
      // also leave a record of its halt being cleared, which is not a second hit.
      if (hit.number == probe && hit.effect != FaultEffect::haltCleared) {
        EXPECT_EQ(hit.endpoint, kOut);
        EXPECT_EQ(hit.length, 1u);
        ++onProbe;
      }
    }
    EXPECT_EQ(onProbe, 1) << "the fault hit the probe";
    expectShows(kSmall, seed);
    EXPECT_EQ(panel.panel().protocolErrors(), 0u);
  }
}

// Transfers of a download: the probe 1, the picture command 2, chunk k at 2 + k.
TEST_F(LinkFaultTest, AFaultOnThePictureCommandOrOnTheLastTransferEndsTheLinkAndTheNextLinkDrawsAWholeFrame) {
  struct Case {
    const char* name;
    PicturePlacement at;
    std::uint64_t transfer;  // counted in this link
    int kind;                // 0 fails, 1 stalls, 2 times out, 3 fails having moved part of it
  } cases[] = {
      {"command fails", kSmall, 2, 0},
      {"command stalls", kSmall, 2, 1},
      {"command times out", kSmall, 2, 2},
      {"command cut", kSmall, 2, 3},
      {"last transfer with the remainder fails", kSmall, 5, 0},
      {"last transfer with the remainder is cut", kSmall, 5, 3},
      {"empty last transfer fails", kExact, 5, 0},
      {"empty last transfer stalls", kExact, 5, 1},
      {"empty last transfer times out", kExact, 5, 2},
  };
  std::uint8_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop();
    // Turns the position within the link into the panel's running number: after 20 transfers,
    // position 5 is number 25. For kSmall that is the 7,232-byte remainder, for kExact the empty
    // last transfer.
    const std::uint64_t number = panel.transfersStarted() + c.transfer;
    switch (c.kind) {
      case 0: panel.failTransfer(number); break;
      case 1: panel.stallTransfer(number); break;
      case 2: panel.neverCompleteTransfer(number); break;
      // Kind 3: the transfer fails after 50 of its bytes have moved, so the panel is left with a
      // partial command or chunk.
      default: panel.failTransfer(number, 50); break;
    }
    download(c.at, ++seed);
    startLink();
    ASSERT_TRUE(reports->waitForEnd());
    EXPECT_TRUE(reports->adopted().empty()) << "no status read after the fault";
    const std::vector<FaultHit> hits = panel.faultHits();
    ASSERT_FALSE(hits.empty());
    // Hits pile up over the cases, so the last one belongs to this case, and no later transfer was
    // hit.
    EXPECT_EQ(hits.back().number, number) << "the fault hit the transfer it named";
    stop();

    // A new picture with a new seed: what the next link draws must be this frame from its start,
    // with nothing of the broken one in it.
    download(kSmall, ++seed);
    startLink();
    ASSERT_TRUE(readsAfterDownload());
    expectShows(kSmall, seed);
    EXPECT_EQ(panel.panel().protocolErrors(), 0u);
  }
}

TEST_F(LinkFaultTest, ALateOrSlowChunkCompletionKeepsTheStreamGoingWithItsProgressInOrder) {
  for (const bool late : {true, false}) {
    SCOPED_TRACE(late ? "late" : "slow");
    stop();
    // The first chunk is the third transfer of a link, so a fresh panel has its chunks at 3, 4 and
    // 5.
    const std::uint64_t first = panel.transfersStarted() + 3;
    for (std::uint64_t chunk = 0; chunk < 3; ++chunk) {
      if (late) panel.completeLate(first + chunk);
      else panel.slowTransfer(first + chunk, 1999ms);
    }
    // This is the fixture's paced clock, which runs on through both rounds, so each round measures
    // from its own start.
    const auto start = clock.elapsed();
    download(kSmall, late ? 1 : 2);
    startLink();
    ASSERT_TRUE(readsAfterDownload());
    EXPECT_GE(clock.elapsed() - start, 3 * 1999ms) << "each took its time";
    EXPECT_EQ(reports->progress(), (std::vector<int>{50, 100, 0}));
    expectShows(kSmall, late ? 1 : 2);
    EXPECT_EQ(panel.panel().protocolErrors(), 0u);
  }
}

TEST_F(LinkFaultTest, ACutChunkEndsTheLinkAndTheNextLinkStartsAFrameOfItsOwn) {
  // Probe 1, command 2, first chunk 3: on a fresh panel the second chunk is transfer 4.
  panel.neverCompleteTransfer(4, 9000);  // the second chunk, cancelled after 9,000 bytes went
  download(kSmall, 1);
  startLink();
  ASSERT_TRUE(reports->waitForEnd());
  EXPECT_TRUE(reports->adopted().empty());
  // The panel has 16,384 + 9,000 = 25,384 of the 40,000 bytes it was promised.
  EXPECT_TRUE(panel.panel().frameUnfinished());
  stop();

  // Covers the whole panel, so any pixel still left from the cut picture would show as a
  // difference.
  download({0, 0, 800, 480, 0}, 2);
  startLink();
  ASSERT_TRUE(readsAfterDownload());
  expectShows({0, 0, 800, 480, 0}, 2);
  EXPECT_EQ(panel.panel().protocolErrors(), 0u);
}

TEST_F(LinkFaultTest, StatusReportsOfAnyBytesAreAdoptedAndAnOverflowOrErrorEndsTheLink) {
  panel.answerStatusWith({0x5a, 0xff, 0x00, 0x81});
  startLink();
  ASSERT_TRUE(reports->waitForAdopted(1));
  // The first byte of the report is not part of the settings; the three after it are adopted as
  // they come, 0xff and 0x00 included.
  EXPECT_EQ(reports->adopted()[0], (DisplaySettings{0xff, 0x00, 0x81}));
  panel.clearFaults();

  for (const StatusFault fault : {StatusFault::babble, StatusFault::error, StatusFault::stall}) {
    SCOPED_TRACE(static_cast<int>(fault));
    startLink();
    // One good read first, so that the fault falls on a link known to be working and the end can
    // be put down to it.
    ASSERT_TRUE(reports->waitForAdopted(1));
    panel.failNextStatusRead(fault);
    ASSERT_TRUE(reports->waitForEnd());
    stop();
  }
  startLink();
  ASSERT_TRUE(reports->waitForAdopted(2)) << "after a stalled read the next link reads again";
  // The stall in the last round halted the IN endpoint; the new link must have cleared that before
  // it could read.
  EXPECT_FALSE(panel.halted(kIn));
}

}  // namespace
}  // namespace usbpanel::link
