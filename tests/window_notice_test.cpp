// SPDX-License-Identifier: MIT
// What the window tells the operator about the link: the lamp's tooltip, a panel that cannot be
// opened, and a download that the end of the link cut off.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>

#include "app/Unit1.h"
#include "app/language.h"
#include "app/link_indicator.h"
#include "link/virtual/virtual_backend.h"
#include "session/open_diagnosis.h"
#include "support/recording_reports.h"
#include "support/test_pictures.h"
#include "window_test_support.h"

namespace usbpanel {
namespace {

using testing::AnsweringDialogs;
using testing::FastClock;
using testing::waitUntil;

constexpr std::uint64_t kChunk = 16384;
constexpr std::uint64_t kFrameBytes = 800 * 480 * 2;
const char* const kCutOff = "下载过程中与面板的连接断开了, 面板上的图片不完整。请在指示灯变红后重新下载。";
const char* const kSearching = "未找到面板 1981:1112 — 请检查连接线和电源";

class LinkNotices : public ::testing::Test {
 protected:
  LinkNotices() : backend(clock) {}
  ~LinkNotices() override {
    form.reset();
    for (std::size_t i = 0; i < devices; ++i) backend.device(i).panel().setObserver(nullptr);
  }

  link::VirtualDevice& add(link::VirtualDeviceConfig config) {
    ++devices;
    return backend.addDevice(config);
  }
  void makeForm() { form = std::make_unique<TForm1>(state, backend, dialogs, clock); }

  // What the operator sees on hovering the lamp; the group around it says the same.
  std::string tip() const {
    EXPECT_EQ(form->GroupBox6->toolTip(), form->Image2->toolTip());
    return form->Image2->toolTip().toStdString();
  }
  QColor lamp() const { return form->Image2->grab().toImage().pixelColor(12, 12); }

  FastClock clock;
  link::VirtualBackend backend;
  std::size_t devices = 0;
  ToolState state;
  AnsweringDialogs dialogs;
  testing::TempDir files;
  std::unique_ptr<TForm1> form;
};

TEST_F(LinkNotices, TheLampsTooltipSaysSearchingLinkedAndSearchingAgain) {
  link::VirtualDeviceConfig config;
  config.speed = link::VirtualLinkSpeed::high;
  config.port = "1-4.2";  // behind a hub
  link::VirtualDevice& panel = add(config);
  panel.unplug();
  makeForm();
  EXPECT_EQ(tip(), kSearching);
  form->Timer1Timer();
  EXPECT_EQ(tip(), kSearching);

  panel.replug();
  form->Timer1Timer();
  ASSERT_EQ(lamp(), QColor(255, 0, 0));
  EXPECT_EQ(tip(), "已连接面板: 总线 1, 端口 1-4.2, 设备 " + std::to_string(panel.address()) + ", 高速 (480 Mbit/s)");

  panel.unplug();
  ASSERT_TRUE(waitUntil([&] { return lamp() == QColor(0, 0, 0); }));
  EXPECT_EQ(tip(), kSearching);
  EXPECT_TRUE(dialogs.messages.empty());  // an idle link's end is no news
}

// Between the worker's end of the link and the window's handling of it, a tick says the link is over.
TEST_F(LinkNotices, ATickBeforeTheEndOfLinkIsHandledSaysTheLinkHasEnded) {
  link::VirtualDevice& panel = add({});
  makeForm();
  form->Timer1Timer();
  ASSERT_EQ(lamp(), QColor(255, 0, 0));
  panel.unplug();
  // Without running the window's loop: the link-ended report waits in its queue.
  ASSERT_TRUE(testing::RecordingReports::waitUntil(
      [&] { return form->discovery().state().phase == link::DiscoveryState::Phase::ending; }));
  form->Timer1Timer();
  EXPECT_EQ(tip(), "与面板的连接已断开");
  ASSERT_TRUE(waitUntil([&] { return lamp() == QColor(0, 0, 0); }));
  EXPECT_EQ(tip(), kSearching);
}

TEST_F(LinkNotices, APanelThatCannotBeOpenedIsExplainedAtEveryTickButToldOnce) {
  struct Case {
    link::OpenFailure failure;
    const char* reason;
    const char* fixStart;
  };
  // The rule where this machine has it, or where this build would put it.
  const session::OpenDiagnosis udev = session::diagnoseRefusal({link::OpenFailure::permission, "", {}});
  const std::string permissionFix = udev.ruleInstalled() ? "解决办法: udev 规则 " + udev.ruleFoundAt + " 已安装"
                                                         : "解决办法: 软件包安装的 udev 规则 " + udev.places.installed;
  const Case cases[] = {
      {link::OpenFailure::permission, "it is set up to deny access", permissionFix.c_str()},
      {link::OpenFailure::busy, "it is set up as in use by another program", "解决办法: 关闭上面所说占用面板的程序"},
  };
  link::VirtualDeviceConfig config;
  config.openFailure = cases[0].failure;
  link::VirtualDevice& panel = add(config);
  makeForm();
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.reason);
    dialogs.messages.clear();
    panel.setOpenFailure(refused.failure);
    for (int tick = 0; tick < 4; ++tick) form->Timer1Timer();
    const std::string expectedStart = "找到面板, 但无法打开: Cannot open the virtual device 1981:1112 (bus 1, address " +
                                      std::to_string(panel.address()) + "): " + refused.reason + ".\n" + refused.fixStart;
    EXPECT_EQ(tip().substr(0, expectedStart.size()), expectedStart);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], tip());
    EXPECT_EQ(lamp(), QColor(0, 0, 0));

    // Fixed: the next tick links up, says so, and tells nothing more.
    panel.setOpenFailure(link::OpenFailure::none);
    form->Timer1Timer();
    EXPECT_EQ(lamp(), QColor(255, 0, 0));
    EXPECT_EQ(tip(), "已连接面板: 总线 1, 端口 1-" + std::to_string(panel.address()) + ", 设备 " +
                         std::to_string(panel.address()) + ", 速度未知");
    EXPECT_EQ(dialogs.messages.size(), 1u);
    panel.unplug();
    ASSERT_TRUE(waitUntil([&] { return lamp() == QColor(0, 0, 0); }));
    panel.replug();
  }
}

TEST_F(LinkNotices, OfTwoPanelsRefusedInOneSearchTheFirstIsExplained) {
  link::VirtualDeviceConfig config;
  config.openFailure = link::OpenFailure::busy;
  const link::VirtualDevice& first = add(config);
  config.openFailure = link::OpenFailure::permission;
  add(config);
  makeForm();
  form->Timer1Timer();
  const std::string expectedStart = "找到面板, 但无法打开: Cannot open the virtual device 1981:1112 (bus 1, address " +
                                    std::to_string(first.address()) + "): it is set up as in use by another program.\n"
                                    "解决办法: 关闭上面所说占用面板的程序";
  EXPECT_EQ(tip().substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(tip().find("udev"), std::string::npos) << tip();
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{tip()});
}

TEST_F(LinkNotices, InEnglishTheTooltipAndTheRefusalSpeakEnglish) {
  link::VirtualDeviceConfig config;
  config.openFailure = link::OpenFailure::permission;
  add(config).unplug();
  Translations english(testing::application(), Language::english);
  makeForm();
  EXPECT_EQ(tip(), "no panel 1981:1112 found — check the cable and power");
  backend.device(0).replug();
  form->Timer1Timer();
  EXPECT_EQ(tip().rfind("A panel was found but cannot be opened: Cannot open the virtual device", 0), 0u) << tip();
  const session::OpenDiagnosis udev = session::diagnoseRefusal({link::OpenFailure::permission, "", {}});
  const std::string rule = udev.ruleInstalled() ? udev.ruleFoundAt + " is installed" : udev.places.installed + ", installed";
  EXPECT_NE(tip().find("\nFix: the udev rule " + rule), std::string::npos) << tip();
  for (const std::string& command : udev.installCommands) EXPECT_NE(tip().find("\n" + command + "\n"), std::string::npos) << command;
  ASSERT_EQ(dialogs.messages.size(), 1u);
  backend.device(0).setOpenFailure(link::OpenFailure::none);
  form->Timer1Timer();
  EXPECT_EQ(tip(), "Panel linked: bus 1, port 1-1, device 1, unknown speed");
  form.reset();
}

// A status report read before the press and handled after it says nothing of the download: the link
// that then ends with the download unsent is told as cut off.
TEST_F(LinkNotices, AStatusReadHandledAfterThePressDoesNotHideACutOff) {
  link::VirtualDevice& panel = add({});
  makeForm();
  const std::string path = files.path("big.bmp").string();
  testing::writeBmp(path, testing::patternBitmap(800, 480));
  form->openPictureFile(path);
  form->Timer1Timer();
  ASSERT_EQ(lamp(), QColor(255, 0, 0));
  // Without running the window's loop: the report of a completed read waits in its queue.
  const auto readsDone = [&] {
    int reads = 0;
    for (const link::TransferRecord& t : panel.panel().transfers()) reads += t.direction == link::TransferDirection::in && t.ok;
    return reads;
  };
  const int before = readsDone();
  ASSERT_TRUE(testing::RecordingReports::waitUntil([&] { return readsDone() > before; }));
  panel.unplug();
  form->Button3Click();
  ASSERT_TRUE(waitUntil([&] { return lamp() == QColor(0, 0, 0); }));
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{kCutOff});
  EXPECT_EQ(panel.panel().pixelBytesReceived(), 0u);
}

// Where the link ends while a stretched picture is on its way, or after it arrived whole.
struct Cut {
  const char* name;
  std::optional<std::uint64_t> atBytes;  // unplugged once the panel has this many pixel bytes
  bool rightAfterPress;                  // unplugged by the operator's thread right after the press
  bool cutOff;
  bool inTheReadAfter = false;  // with atBytes: unplugged in the transfer after that chunk, a status read
};

void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }

class CutOffDownload : public LinkNotices, public ::testing::WithParamInterface<Cut> {};

TEST_P(CutOffDownload, IsShownAsFailedWithTheBarBackAtZeroAndACompleteOneIsNot) {
  const Cut& cut = GetParam();
  link::VirtualDevice& panel = add({});
  makeForm();
  std::vector<int> progress;
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
  const std::string path = files.path("big.bmp").string();
  testing::writeBmp(path, testing::patternBitmap(800, 480));
  form->openPictureFile(path);
  form->Timer1Timer();
  ASSERT_EQ(lamp(), QColor(255, 0, 0));

  if (cut.atBytes) {
    // On the worker's thread, as the panel takes the chunk that brings it to that count.
    panel.panel().setObserver([&panel, bytes = *cut.atBytes, later = cut.inTheReadAfter] {
      if (panel.panel().pixelBytesReceived() != bytes) return;
      if (later) {
        panel.unplugAtTransfer(panel.transfersStarted() + 1);
      } else {
        panel.unplug();
      }
    });
  }
  QTest::mouseClick(form->Button3, Qt::LeftButton);
  if (cut.rightAfterPress) panel.unplug();
  if (!cut.atBytes && !cut.rightAfterPress) {
    // Whole, and the status read after it came back: only then is the panel pulled.
    const std::uint64_t transfers = panel.transfersStarted();
    ASSERT_TRUE(waitUntil([&] { return panel.panel().pixelBytesReceived() == kFrameBytes; }));
    ASSERT_TRUE(waitUntil([&] { return panel.transfersStarted() > transfers + 50; }));
    QCoreApplication::processEvents();
    panel.unplug();
  }
  ASSERT_TRUE(waitUntil([&] { return form->discovery().state().phase == link::DiscoveryState::Phase::searching; }));
  QCoreApplication::processEvents();

  EXPECT_EQ(lamp(), QColor(0, 0, 0));
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  if (cut.cutOff) {
    EXPECT_LT(panel.panel().pixelBytesReceived(), kFrameBytes);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{kCutOff});
  } else {
    EXPECT_EQ(panel.panel().pixelBytesReceived(), kFrameBytes);
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 0);  // the last chunk's own report, as without a cut
  }
}

INSTANTIATE_TEST_SUITE_P(
    WhereTheLinkEnds, CutOffDownload,
    ::testing::Values(Cut{"BeforeThePictureCommand", std::nullopt, true, true},
                      Cut{"AfterThreeChunks", 3 * kChunk, false, true},
                      Cut{"BeforeTheLastChunk", 46 * kChunk, false, true},
                      Cut{"AfterTheWholePicture", std::nullopt, false, false},
                      Cut{"InTheStatusReadRightAfterTheLastChunk", kFrameBytes, false, false, true}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbpanel
