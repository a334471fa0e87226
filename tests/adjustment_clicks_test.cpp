// SPDX-License-Identifier: MIT
// Clicks on the adjustment arrows against a real worker and the virtual panel: status reports queue
// up behind the clicks, as in a busy window, and none of them may undo a click.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "link/display_adjustments.h"
#include "support/held_endpoint.h"
#include "support/held_link.h"

namespace usbpanel::link {
namespace {

using namespace std::chrono_literals;
using testing::HeldLink;
using testing::RecordingReports;

// The window's side: the boxes' texts, and the reports queued for its thread.
class ClickingWindow final : public AdjustmentWindow, public LinkReports {
 public:
  void showSetting(Setting setting, std::uint8_t value) override { texts[setting] = labels.at(setting) + std::to_string(value); }
  void showProgress(int) override {}
  void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) override {
    std::scoped_lock lock(mutex_);
    queued_.push_back({reported, stepsSent});
  }
  void frameSent(FrameId) override {}
  void linkEnded() override {}

  // Handles every report queued so far; gives the highest stepsSent of all the reports handled.
  std::uint64_t handleQueued(DisplaySettings& settings, LinkShared& shared) {
    std::deque<Queued> taken;
    {
      std::scoped_lock lock(mutex_);
      taken.swap(queued_);
    }
    for (const Queued& report : taken) {
      adoptReportedSettings(settings, report.settings, report.stepsSent, shared, *this);
      latest_ = std::max(latest_, report.stepsSent);
    }
    return latest_;
  }

  // Written as the window writes them in Chinese.
  const std::map<Setting, std::string> labels{{Setting::brightness, "亮  度:"}, {Setting::contrast, "对比度:"},
                                              {Setting::saturation, "饱和度:"}};
  std::map<Setting, std::string> texts;

 private:
  struct Queued {
    DisplaySettings settings;
    std::uint64_t stepsSent;
  };
  std::mutex mutex_;
  std::deque<Queued> queued_;
  std::uint64_t latest_ = 0;
};

TEST(AdjustmentClicksTest, NoClickIsLostAtAnyRate) {
  constexpr int kClicks = 60;
  for (const auto interval : {10ms, 50ms, 100ms, 150ms, 200ms, 350ms}) {
    SCOPED_TRACE(interval.count());
    HeldLink link;
    ClickingWindow window;
    DisplaySettings settings{0, 200, 0};
    link.start(window);
    ASSERT_TRUE(link.settle(0));
    window.handleQueued(settings, link.shared);
    ASSERT_EQ(settings, (DisplaySettings{0, 0, 0})) << "the panel's first report is adopted";

    for (int click = 1; click <= kClicks; ++click) {
      const std::uint64_t pauses = link.clock.pausesBegun();
      // Brightness and saturation up in turn; the reports read so far are handled only after the click.
      stepSetting(settings, click % 2 ? Setting::brightness : Setting::saturation, Step::up, window, link.shared);
      window.handleQueued(settings, link.shared);
      ASSERT_TRUE(link.settle(pauses));
      ASSERT_TRUE(link.advance(interval));
    }
    // The reports that follow the last click's command.
    ASSERT_TRUE(RecordingReports::waitUntil(
        [&] { return window.handleQueued(settings, link.shared) >= static_cast<std::uint64_t>(kClicks); }));
    link.stop();

    const DisplaySettings expected{kClicks / 2, 0, kClicks / 2};
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(window.texts[Setting::brightness], "亮  度:30");
    EXPECT_EQ(window.texts[Setting::saturation], "饱和度:30");
    EXPECT_EQ(link.panel.panel().settings(), expected);
  }
}

// The seam between a click and a status read already under way: the read began before the click, so
// what it brings back is the panel's old settings, and it must not undo the click.
TEST(AdjustmentClicksTest, AClickDuringAStatusReadSurvivesTheOldSettingsItBringsBack) {
  HeldLink link;
  link.device = link.backend.createDevice();
  ASSERT_TRUE(link.device->open(0));
  const std::vector<UsbEndpoint*> endpoints = link.device->endpoints();
  testing::HeldEndpoint in(*endpoints[1]);
  ClickingWindow window;
  DisplaySettings settings;
  link.shared.flags.LinkRunning = true;
  link.worker = std::make_unique<USB_Connect>(link.shared, LinkEndpoints{endpoints[2], &in}, window, link.clock);
  link.worker->start();
  ASSERT_TRUE(link.settle(0));
  EXPECT_EQ(window.handleQueued(settings, link.shared), 0u);

  // The next read is held inside its transfer; the click comes while it is.
  in.hold();
  link.clock.advance(kStatusPause);
  ASSERT_TRUE(in.waitUntilHeld(1));
  stepSetting(settings, Setting::brightness, Step::up, window, link.shared);
  // Let it come back with the old settings; the read after the step's command is held in turn.
  in.release();
  ASSERT_TRUE(in.waitUntilHeld(2));
  window.handleQueued(settings, link.shared);
  EXPECT_EQ(settings, (DisplaySettings{1, 0, 0})) << "the read begun before the click undid it";
  EXPECT_EQ(window.texts[Setting::brightness], "亮  度:1");
  EXPECT_EQ(link.panel.panel().settings(), (DisplaySettings{1, 0, 0})) << "the step went after the read";

  // The read after the step's command says so, and is adopted.
  in.stopHolding();
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return window.handleQueued(settings, link.shared) == 1; }));
  EXPECT_EQ(settings, (DisplaySettings{1, 0, 0}));
  link.stop();
}

}  // namespace
}  // namespace usbpanel::link
