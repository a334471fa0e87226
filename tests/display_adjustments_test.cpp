// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "link/display_adjustments.h"

namespace usbpanel::link {
namespace {

// Writes each box as the window does in Chinese: the label, then the value.
struct FakeAdjustmentWindow : AdjustmentWindow {
  const std::map<Setting, std::string> labels{{Setting::brightness, "亮  度:"}, {Setting::contrast, "对比度:"},
                                              {Setting::saturation, "饱和度:"}};
  std::map<Setting, std::string> texts = labels;
  int writes = 0;
  void showSetting(Setting setting, std::uint8_t value) override {
    texts[setting] = labels.at(setting) + std::to_string(value);
    ++writes;
  }
};

struct AdjustmentsTest : ::testing::Test {
  DisplaySettings settings;
  FakeAdjustmentWindow window;
  LinkShared shared;
};

TEST_F(AdjustmentsTest, AStepShowsTheValueAndHandsOverAllThreeSettings) {
  stepSetting(settings, Setting::brightness, Step::up, window, shared);
  EXPECT_EQ(window.texts[Setting::brightness], "亮  度:1");
  EXPECT_TRUE(shared.flags.ParameterPending);
  EXPECT_EQ(shared.pendingParameter, (DisplaySettings{1, 0, 0}));
  EXPECT_FALSE(shared.flags.CommandPending);  // a waiting picture command is left alone

  settings = {10, 20, 30};
  stepSetting(settings, Setting::contrast, Step::down, window, shared);
  EXPECT_EQ(window.texts[Setting::contrast], "对比度:19");
  EXPECT_EQ(shared.pendingParameter, (DisplaySettings{10, 19, 30}));
}

TEST_F(AdjustmentsTest, StepsStopAtBothEndsYetRewriteAndSendEveryTime) {
  for (int i = 0; i < 260; ++i) stepSetting(settings, Setting::saturation, Step::up, window, shared);
  EXPECT_EQ(settings.saturation, 255);
  EXPECT_EQ(window.texts[Setting::saturation], "饱和度:255");
  EXPECT_EQ(window.writes, 260);

  DisplaySettings zero;
  FakeAdjustmentWindow fresh;
  LinkShared link;
  stepSetting(zero, Setting::brightness, Step::down, fresh, link);
  EXPECT_EQ(zero.brightness, 0);
  EXPECT_EQ(fresh.texts[Setting::brightness], "亮  度:0");  // the bare label becomes label and value
  EXPECT_TRUE(link.flags.ParameterPending);
}

TEST_F(AdjustmentsTest, AdoptingTakesOverOnlyWhatDiffersAndSendsNothing) {
  EXPECT_TRUE(adoptReportedSettings(settings, {0, 0, 0}, 0, shared, window));
  EXPECT_EQ(window.writes, 0);
  EXPECT_EQ(window.texts[Setting::brightness], "亮  度:");  // still the bare label

  EXPECT_TRUE(adoptReportedSettings(settings, {0, 77, 0}, 0, shared, window));
  EXPECT_EQ(settings, (DisplaySettings{0, 77, 0}));
  EXPECT_EQ(window.writes, 1);
  EXPECT_EQ(window.texts[Setting::contrast], "对比度:77");
  EXPECT_FALSE(shared.flags.ParameterPending);
}

TEST_F(AdjustmentsTest, AReportReadBeforeTheLatestStepWentOutIsNotAdopted) {
  // Three steps up; the reports name how many steps had gone out when their read began.
  for (int i = 0; i < 3; ++i) stepSetting(settings, Setting::brightness, Step::up, window, shared);
  struct Case {
    std::uint64_t stepsSent;
    DisplaySettings reported;
    bool adopted;
    std::string shown;
  } cases[] = {
      {0, {0, 0, 0}, false, "亮  度:3"},  // read before any step: would undo all three
      {2, {2, 0, 0}, false, "亮  度:3"},  // read between the second and the third
      {3, {3, 0, 0}, true, "亮  度:3"},   // after the third: agrees, nothing to rewrite
      {3, {9, 0, 0}, true, "亮  度:9"},   // after the third, changed on the panel: taken over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepsSent);
    const DisplaySettings before = settings;
    EXPECT_EQ(adoptReportedSettings(settings, c.reported, c.stepsSent, shared, window), c.adopted);
    EXPECT_EQ(settings, c.adopted ? c.reported : before);
    EXPECT_EQ(window.texts[Setting::brightness], c.shown);
  }
  // The next step counts on from the adopted value.
  EXPECT_EQ(handOverParameter(shared, settings), 4u);
}

}  // namespace
}  // namespace usbpanel::link
