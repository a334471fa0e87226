// SPDX-License-Identifier: MIT
// The send loop over a virtual panel that a test unplugs and plugs in again while pictures go out.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <thread>

#include "cli/cli_failure.h"
#include "cli/send_loop.h"
#include "library/bus_state.h"
#include "link/virtual/virtual_backend.h"
#include "picture/frame_encoder.h"
#include "support/recording_reports.h"
#include "support/test_pictures.h"
#include "support/transcript_frames.h"

namespace usbpanel {
namespace {

using testing::SentFrame;

class SendLoopTest : public ::testing::Test {
 protected:
  SendLoopTest() {
    bus = BusAccess::virtualBackend(target.bus);
    panel = &bus->device(0);
    target.bus.recordTranscript(dir.path("t.jsonl").string());
    testing::writeBmp(dir.path("a.bmp"), a);
    testing::writeBmp(dir.path("b.bmp"), b);
  }
  ~SendLoopTest() override {
    requestStop();
    if (runner.joinable()) runner.join();
    ::close(stop);
  }

  void start(bool loop) {
    sources = std::make_unique<cli::PictureSources>(
        std::vector<std::string>{dir.path("a.bmp").string(), dir.path("b.bmp").string()}, std::vector<std::string>{});
    plan.pictures = sources->all();
    plan.loop = loop;
    plan.quiet = quiet;
    runner = std::thread([this] {
      try {
        cli::SendLoop(target, plan, stop).run();
      } catch (...) {
        failure = std::current_exception();
      }
    });
  }
  void requestStop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop, &one, sizeof one);
  }
  // The transcript is put in place only once the run is over.
  std::vector<SentFrame> finishedFrames() {
    bus->finishTranscript();
    EXPECT_TRUE(std::filesystem::exists(dir.path("t.jsonl")));
    return testing::framesOf(testing::readTranscript(dir.path("t.jsonl")));
  }
  // What the panel has taken so far: the picture commands, and the pixel transfers since the last.
  struct Taken {
    int commands = 0;
    int chunksOfLast = 0;
  };
  Taken taken() const {
    Taken seen;
    for (const link::TransferRecord& t : panel->panel().transfers()) {
      if (t.direction != link::TransferDirection::out || !t.ok || t.length == link::kVirtualProbeBytes) continue;
      if (t.length == link::kVirtualCommandBytes && t.head.front() == link::kVirtualPictureCode) {
        ++seen.commands;
        seen.chunksOfLast = 0;
      } else if (t.length != link::kVirtualCommandBytes) {
        ++seen.chunksOfLast;
      }
    }
    return seen;
  }
  // Polls until `done` holds; the test's own time limit bounds it.
  template <typename Condition>
  void waitUntil(Condition done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void unplugWhileTheSecondPictureIsInFlight() {
    waitUntil([&] {
      const Taken seen = taken();
      return seen.commands == 2 && seen.chunksOfLast > 0;
    });
    panel->unplug();
  }

  testing::TempDir dir;
  // At full speed a frame takes long enough for the test to act inside it.
  cli::PanelTarget target{Bus::virtualPanels({"full", 1}), {}, {}};
  const Bitmap a = testing::patternBitmap(800, 480);
  const Bitmap b = testing::patternBitmap(700, 400);
  link::VirtualBackend* bus = nullptr;
  link::VirtualDevice* panel = nullptr;
  std::unique_ptr<cli::PictureSources> sources;
  cli::SendPlan plan;
  bool quiet = true;
  int stop = ::eventfd(0, EFD_CLOEXEC);
  std::thread runner;
  std::exception_ptr failure;
};

TEST_F(SendLoopTest, UnplugMidFrameThenReplugSendsTheCurrentPictureAgainWhole) {
  start(true);
  unplugWhileTheSecondPictureIsInFlight();
  // It keeps looking while the panel is away: one search at once, then one per tick.
  const int searched = bus->deviceObjectsCreated();
  waitUntil([&] { return bus->deviceObjectsCreated() >= searched + 2; });
  panel->replug();
  // Then the loop goes on: the first picture, and the second once more.
  waitUntil([&] { return taken().commands >= 5; });
  requestStop();
  runner.join();
  ASSERT_FALSE(failure);

  const std::vector<SentFrame> sent = finishedFrames();
  ASSERT_EQ(sent.size(), 5u);  // the stop came while the last of them was in flight
  EXPECT_FALSE(sent[1].whole);
  EXPECT_EQ(sent[2].command, sent[1].command);  // the picture in flight, not the next one
  ASSERT_LE(sent[1].chunks.size(), sent[2].chunks.size());
  EXPECT_TRUE(std::equal(sent[1].chunks.begin(), sent[1].chunks.end(), sent[2].chunks.begin()));
  EXPECT_EQ(sent[3], sent[0]);
  EXPECT_EQ(sent[4], sent[2]);
  for (const std::size_t i : {0, 2, 3, 4}) EXPECT_TRUE(sent[i].whole) << i;
  EXPECT_EQ(panel->openCount(), 2);

  // The panel shows the second picture whole over the first.
  int wrong = 0;
  for (int y = 0; y < 480 && wrong < 5; ++y) {
    for (int x = 0; x < 800 && wrong < 5; ++x) {
      const Rgb expected = x < 700 && y < 400 ? b.pixel(x, y) : a.pixel(x, y);
      if (panel->panel().pixel(x, y) != encodePixel(expected)) {
        ADD_FAILURE() << "pixel " << x << "," << y;
        ++wrong;
      }
    }
  }
}

// "sent" is said of a picture once its frame's last transfer has completed: when that transfer fails,
// the picture was not sent, and it is said only of the copy sent again on the next link.
TEST_F(SendLoopTest, SentIsSaidOnlyOnceTheLastTransferHasCompleted) {
  std::atomic<bool> cut = false;
  // On the worker's thread, as the panel takes the last full chunk: the transfer after it fails.
  panel->panel().setObserver([this, &cut] {
    if (panel->panel().pixelBytesReceived() != 46 * 16384 || cut.exchange(true)) return;
    panel->unplugAtTransfer(panel->transfersStarted() + 1);
  });
  quiet = false;
  ::testing::internal::CaptureStderr();
  start(true);
  waitUntil([&] { return cut.load() && !panel->attached(); });
  const int searched = bus->deviceObjectsCreated();
  waitUntil([&] { return bus->deviceObjectsCreated() > searched; });
  panel->panel().setObserver(nullptr);
  panel->replug();
  // The first picture again, whole, and the second begun.
  waitUntil([&] { return taken().commands >= 3; });
  requestStop();
  runner.join();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failure);

  const std::string first = "usbpanel-cli: sent " + dir.path("a.bmp").string() + "\n";
  const std::size_t ended = said.find("the link to the panel ended");
  ASSERT_NE(ended, std::string::npos) << said;
  EXPECT_GT(said.find(first), ended) << said;
  const std::vector<SentFrame> sent = finishedFrames();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_FALSE(sent[0].whole);
  EXPECT_TRUE(sent[1].whole);
}

TEST_F(SendLoopTest, WithoutLoopALostLinkFailsAsOneSendDoes) {
  start(false);
  unplugWhileTheSecondPictureIsInFlight();
  runner.join();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const cli::CliFailure& error) {
    EXPECT_EQ(error.code(), cli::kExitFailed);
  }
  EXPECT_EQ(panel->openCount(), 1);
  // Nothing went out after the frame that was cut.
  const std::vector<SentFrame> sent = finishedFrames();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].whole);
  EXPECT_FALSE(sent[1].whole);
}

TEST_F(SendLoopTest, AStopWhileThePanelIsAwayEndsAtOnce) {
  panel->unplug();
  start(true);
  waitUntil([&] { return bus->deviceObjectsCreated() >= 1; });
  requestStop();
  runner.join();
  EXPECT_FALSE(failure);
  EXPECT_EQ(panel->panel().transferCount(), 0u);
  EXPECT_TRUE(finishedFrames().empty());
}

// A loop goes straight on: with no step on its way the next picture is handed over without waiting for
// a status read, and the worker leaves the read out. Here a read after the first frame would never
// complete and end the link, so the second picture reaches the panel only if none is made.
TEST_F(SendLoopTest, WithoutAStepTheNextPictureGoesWithoutAStatusReadBetween) {
  std::atomic<bool> fired = false;
  panel->panel().setObserver([this, &fired] {
    if (panel->panel().pixelBytesReceived() != 800u * 480 * 2 || fired.exchange(true)) return;
    panel->stallStatusReads();
  });
  start(true);
  // A link ended on the read would send the second picture, if at all, only after the panel is opened
  // again.
  waitUntil([&] { return taken().commands >= 2 || panel->openCount() > 1; });
  EXPECT_EQ(panel->openCount(), 1) << "the link ended on a status read after the first frame";
  panel->panel().setObserver(nullptr);
  panel->stallStatusReads(false);
  requestStop();
  runner.join();
  EXPECT_FALSE(failure);
}

}  // namespace
}  // namespace usbpanel
