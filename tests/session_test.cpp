// SPDX-License-Identifier: MIT
// The session under both front ends: which download is on the panel when reports come late, the
// link's state, and the discovery ticks of an owner without a timer.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "link/virtual/virtual_backend.h"
#include "picture/frame_encoder.h"
#include "session/session.h"
#include "support/paced_clock.h"
#include "support/recording_reports.h"
#include "support/test_pictures.h"

namespace usbpanel::session {
namespace {

using testing::RecordingReports;

// Keeps the worker's reports until the test delivers them: as a busy window's queue would.
class KeptReports final : public ReportHandOff {
 public:
  void post(Report report) override {
    std::scoped_lock lock(mutex_);
    reports_.push_back(report);
  }
  template <typename Kind>
  bool waitForOne() {
    return RecordingReports::waitUntil([this] {
      std::scoped_lock lock(mutex_);
      for (const Report& report : reports_) {
        if (std::holds_alternative<Kind>(report)) return true;
      }
      return false;
    });
  }
  void deliverAll(Session& session) {
    std::deque<Report> taken;
    {
      std::scoped_lock lock(mutex_);
      taken.swap(reports_);
    }
    for (const Report& report : taken) session.deliver(report);
  }

 private:
  std::mutex mutex_;
  std::deque<Report> reports_;
};

struct SeenView final : SessionView {
  void showLinkUp() override { ++ups; }
  void showLinkDown() override { ++downs; }
  void showSetting(link::Setting, std::uint8_t) override {}
  void showProgress(int) override {}
  void settingsReported(bool) override {}
  void downloadSent(link::FrameId frame) override { sent.push_back(frame); }
  void linkEnded(bool cutOff) override { ended.push_back(cutOff); }
  int ups = 0, downs = 0;
  std::vector<link::FrameId> sent;
  std::vector<bool> ended;
};

struct SessionTest : ::testing::Test {
  EncodedFrame smallFrame() {
    state.picture.PictureBitmap = testing::patternBitmap(40, 30);
    state.picture.placement = {0, 0, 40, 30, 0};
    return encodeFrame(state.picture);
  }

  testing::PacedClock clock;
  link::VirtualBackend backend{clock};
  link::VirtualDevice& panel = backend.addPanel();
  ToolState state;
  SeenView view;
  KeptReports kept;
  Session session{state, backend, view, kept, clock};
};

// A report the worker made before a download was handed over, delivered only after it, says nothing
// of that download: when the link then ends with it unsent, it is told as cut off.
TEST_F(SessionTest, AReportMadeBeforeADownloadSaysNothingOfIt) {
  enum class Late { settingsRead, previousFrameSent };
  for (const Late late : {Late::settingsRead, Late::previousFrameSent}) {
    SCOPED_TRACE(late == Late::settingsRead ? "a status read" : "the previous download sent");
    if (late == Late::previousFrameSent) {
      panel.replug();
      session.tick();
    }
    session.tick();
    ASSERT_EQ(session.linkState().phase, link::DiscoveryState::Phase::linked);
    ASSERT_TRUE(kept.waitForOne<SettingsReport>());
    kept.deliverAll(session);

    link::FrameId earlier = 0;
    if (late == Late::previousFrameSent) {
      earlier = session.download(smallFrame());
      ASSERT_TRUE(kept.waitForOne<FrameSentReport>());
    } else {
      ASSERT_TRUE(kept.waitForOne<SettingsReport>());
    }
    // The panel goes before the download can: the link ends with it on its way.
    panel.unplug();
    const link::FrameId download = session.download(smallFrame());
    EXPECT_NE(download, earlier);
    EXPECT_EQ(session.downloadOnItsWay(), download);
    ASSERT_TRUE(kept.waitForOne<LinkEndedReport>());
    kept.deliverAll(session);

    EXPECT_TRUE(view.sent.empty()) << "told as sent: " << view.sent.front();
    ASSERT_EQ(view.ended.size(), 1u);
    EXPECT_TRUE(view.ended[0]) << "the download was on its way when the link ended";
    EXPECT_EQ(session.downloadOnItsWay(), 0u);
    EXPECT_EQ(session.linkState().phase, link::DiscoveryState::Phase::searching);
    view.sent.clear();
    view.ended.clear();
  }
}

TEST_F(SessionTest, ADownloadIsToldSentOnceItsFrameIsOnThePanelAndNotBefore) {
  session.tick();
  const EncodedFrame frame = smallFrame();
  const std::uint32_t bytes = frame.byteCount;
  const link::FrameId download = session.download(smallFrame());
  ASSERT_TRUE(kept.waitForOne<FrameSentReport>());
  // Made after the last transfer had completed: the panel has the whole frame already.
  EXPECT_EQ(panel.panel().pixelBytesReceived(), bytes);
  EXPECT_EQ(session.downloadOnItsWay(), download) << "nothing is known until the report is delivered";
  kept.deliverAll(session);
  EXPECT_EQ(view.sent, std::vector<link::FrameId>{download});
  EXPECT_EQ(session.downloadOnItsWay(), 0u);

  // A link that then ends, in a status read or later, cut off nothing.
  panel.unplug();
  ASSERT_TRUE(kept.waitForOne<LinkEndedReport>());
  kept.deliverAll(session);
  EXPECT_EQ(view.ended, std::vector<bool>{false});
}

TEST_F(SessionTest, WithoutATimerTheTicksComeAtOnceThenEachPeriodUntilALinkAndAgainAfterIt) {
  panel.unplug();
  const Clock::TimePoint start = clock.now();
  std::optional<Clock::TimePoint> next = session.tickIfDue();
  EXPECT_EQ(session.ticks(), 1u);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, start + link::kDiscoveryPeriod);
  EXPECT_EQ(session.tickIfDue(), next) << "not due yet: no tick";
  EXPECT_EQ(session.ticks(), 1u);

  panel.replug();
  clock.sleepFor(link::kDiscoveryPeriod);
  EXPECT_FALSE(session.tickIfDue()) << "linked: no tick is due";
  EXPECT_EQ(session.ticks(), 2u);
  EXPECT_EQ(session.linkState().phase, link::DiscoveryState::Phase::linked);
  EXPECT_FALSE(session.tickIfDue());
  EXPECT_EQ(session.ticks(), 2u);

  panel.unplug();
  ASSERT_TRUE(kept.waitForOne<LinkEndedReport>());
  EXPECT_FALSE(session.tickIfDue()) << "ending: not before the end-of-link steps";
  kept.deliverAll(session);
  EXPECT_TRUE(session.tickIfDue());
  EXPECT_EQ(session.ticks(), 3u) << "at once after the link's end";
  session.close();
  EXPECT_FALSE(session.tickIfDue());
  EXPECT_EQ(session.ticks(), 3u);
}

}  // namespace
}  // namespace usbpanel::session
