// SPDX-License-Identifier: MIT
// What the window tells the operator about the link: the lamp's tooltip, a panel that cannot be
// opened, and a download that the end of the link cut off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <QGroupBox>
#include <QRegularExpression>
#include <QProgressBar>
#include <QPushButton>

#include "app/Unit1.h"
#include "app/language.h"
#include "app/link_explanation.h"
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
  // Status reads that came back: once there is one, the link's probe has gone before it.
  static int readsDone(const link::VirtualDevice& panel) {
    int reads = 0;
    for (const link::TransferRecord& t : panel.panel().transfers()) reads += t.direction == link::TransferDirection::in && t.ok;
    return reads;
  }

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

// The refusal's first sentence, as the tooltip and the box begin. The virtual back end, like libusb,
// knows no bus or address of a device it could not open: its own words, in the details, give them.
std::string refusedStart(const char* what) { return std::string("找到面板 1981:1112, ") + what; }

TEST_F(LinkNotices, APanelThatCannotBeOpenedIsExplainedAtEveryTickButToldOnce) {
  struct Case {
    link::OpenFailure failure;
    const char* what;
    const char* reason;  // the back end's words, in the box's details only
  };
  const Case cases[] = {
      {link::OpenFailure::permission, "但您没有打开它的权限。", "it is set up to deny access"},
      {link::OpenFailure::busy, "但另一个程序正占用着它。", "it is set up as in use by another program"},
  };
  link::VirtualDeviceConfig config;
  config.openFailure = cases[0].failure;
  link::VirtualDevice& panel = add(config);
  makeForm();
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.reason);
    dialogs.notices.clear();
    panel.setOpenFailure(refused.failure);
    for (int tick = 0; tick < 4; ++tick) form->Timer1Timer();
    // The tooltip: one line, in the window's language.
    EXPECT_EQ(tip().rfind(refusedStart(refused.what), 0), 0u) << tip();
    EXPECT_EQ(tip().find('\n'), std::string::npos) << tip();
    EXPECT_EQ(tip().find(refused.reason), std::string::npos) << tip();
    // The box, once: the same start, the back end's words behind the details.
    ASSERT_EQ(dialogs.notices.size(), 1u);
    const Notice& told = dialogs.notices.front();
    EXPECT_EQ(told.text.toStdString().rfind(refusedStart(refused.what), 0), 0u) << told.text.toStdString();
    EXPECT_EQ(told.details.toStdString(), "系统给出的原因: Cannot open the virtual device 1981:1112 (bus 1, address " +
                                              std::to_string(panel.address()) + "): " + refused.reason + ".");
    EXPECT_EQ(dialogs.messages.size(), 0u);
    EXPECT_EQ(lamp(), QColor(0, 0, 0));

    // Fixed: the next tick links up, says so, and tells nothing more.
    panel.setOpenFailure(link::OpenFailure::none);
    form->Timer1Timer();
    EXPECT_EQ(lamp(), QColor(255, 0, 0));
    EXPECT_EQ(tip(), "已连接面板: 总线 1, 端口 1-" + std::to_string(panel.address()) + ", 设备 " +
                         std::to_string(panel.address()) + ", 速度未知");
    EXPECT_EQ(dialogs.notices.size(), 1u);
    panel.unplug();
    ASSERT_TRUE(waitUntil([&] { return lamp() == QColor(0, 0, 0); }));
    panel.replug();
  }
}

TEST_F(LinkNotices, OfTwoPanelsRefusedInOneSearchTheFirstIsExplained) {
  link::VirtualDeviceConfig config;
  config.openFailure = link::OpenFailure::busy;
  add(config);
  config.openFailure = link::OpenFailure::permission;
  add(config);
  makeForm();
  form->Timer1Timer();
  EXPECT_EQ(tip(), refusedStart("但另一个程序正占用着它。"));
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_EQ(dialogs.notices[0].text.toStdString(),
            refusedStart("但另一个程序正占用着它。") + "\n解决办法: 关闭占用面板的程序, 面板空出后本程序会自动连接。");
  EXPECT_TRUE(dialogs.notices[0].commands.isEmpty());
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
  const std::string start = "Found the panel 1981:1112, but you are not allowed to open it.";
  EXPECT_EQ(tip().rfind(start + " The udev rule is ", 0), 0u) << tip();
  ASSERT_EQ(dialogs.notices.size(), 1u);
  const Notice& told = dialogs.notices.front();
  EXPECT_EQ(told.text.toStdString().rfind(start + "\nThe udev rule is ", 0), 0u) << told.text.toStdString();
  EXPECT_EQ(told.details.toStdString().rfind("What the system said: Cannot open the virtual device", 0), 0u);
  backend.device(0).setOpenFailure(link::OpenFailure::none);
  form->Timer1Timer();
  EXPECT_EQ(tip(), "Panel linked: bus 1, port 1-1, device 1, unknown speed");
  form.reset();
}

// Latin words in a Chinese text that are no English sentence: names, paths, commands.
bool onlyNamesInLatin(const QString& text) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z]+"));
  static const QStringList names{QStringLiteral("udev"), QStringLiteral("uaccess"), QStringLiteral("ssh"),
                                 QStringLiteral("plugdev")};
  for (const QString& line : text.split(u'\n')) {
    if (line.startsWith(QLatin1String("sudo ")) || line.startsWith(QLatin1String("echo "))) continue;
    QString rest = line;
    rest.remove(QRegularExpression(QStringLiteral("/[^ )]*")));  // paths
    for (auto match = word.globalMatch(rest); match.hasNext();) {
      if (!names.contains(match.next().captured())) return false;
    }
  }
  return true;
}

TEST(RefusalNotice, SaysWhatWasRefusedWhetherTheRuleIsInstalledAndTheCommandsThatFit) {
  testing::TempDir dir;
  const std::string installed = dir.path("lib-70-usbpanel.rules").string();
  const std::string local = dir.path("etc-70-usbpanel.rules").string();
  const session::UdevRulePlaces places{installed, local};
  const std::string join = session::joinGroupCommand();
  std::string install;
  for (const std::string& command : session::udevInstallCommands(places)) install += command + "\n";
  const struct {
    const char* name;
    link::OpenFailure failure;
    const char* ruleAt;  // the rule file made before the diagnosis, if any
    const char* says;    // in the text, after the first sentence
    std::string commands;
  } cases[] = {
      {"permission, packaged rule", link::OpenFailure::permission, "installed", "udev 规则已安装 (", join},
      {"permission, rule by hand", link::OpenFailure::permission, "local", "udev 规则已安装 (", join},
      {"permission, no rule", link::OpenFailure::permission, nullptr, "udev 规则没有安装 (软件包把它装在 ", install + join},
      {"busy", link::OpenFailure::busy, nullptr, "解决办法: 关闭占用面板的程序", ""},
      {"gone", link::OpenFailure::gone, nullptr, "解决办法: 请重新插上面板。", ""},
      {"other", link::OpenFailure::other, nullptr, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(installed);
    std::filesystem::remove(local);
    if (c.ruleAt != nullptr) std::ofstream(std::string(c.ruleAt) == "installed" ? installed : local) << "rule";
    link::PanelRefusal refusal{c.failure, "the back end's own words", {}};
    refusal.info.bus = 2;
    refusal.info.address = 7;
    const session::OpenDiagnosis diagnosis = session::diagnoseRefusal(refusal, places);
    const Notice notice = refusalNotice(diagnosis);
    const QStringList lines = notice.text.split(u'\n');
    EXPECT_EQ(lines.front().toStdString().rfind("找到面板 1981:1112 (总线 2, 设备 7), 但", 0), 0u)
        << lines.front().toStdString();
    if (*c.says != '\0') {
      EXPECT_TRUE(notice.text.contains(QString::fromUtf8(c.says))) << notice.text.toStdString();
    }
    if (c.ruleAt != nullptr) {
      EXPECT_TRUE(notice.text.contains(QString::fromStdString(std::string(c.ruleAt) == "installed" ? installed : local)));
      EXPECT_FALSE(notice.text.contains(QStringLiteral("sudo tee"))) << "install commands although the rule is there";
    }
    // Every command it gives is in the text too, so that it can be read before it is copied.
    EXPECT_EQ(notice.commands.toStdString(), c.commands);
    for (const QString& command : notice.commands.split(u'\n', Qt::SkipEmptyParts)) {
      EXPECT_TRUE(lines.contains(command)) << command.toStdString();
    }
    EXPECT_TRUE(onlyNamesInLatin(notice.text)) << "an English sentence in the Chinese box: " << notice.text.toStdString();
    EXPECT_EQ(notice.details.toStdString(), "系统给出的原因: the back end's own words");
  }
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
  const int before = readsDone(panel);
  ASSERT_TRUE(testing::RecordingReports::waitUntil([&] { return readsDone(panel) > before; }));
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
  bool atThePictureCommand;              // unplugged as the press's picture command starts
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
  if (cut.atThePictureCommand) {
    // After the probe, the first out transfer is the one the press starts, however late the worker
    // gets to it.
    ASSERT_TRUE(waitUntil([&] { return readsDone(panel) > 0; }));
    panel.unplugAtNextOut();
  }
  QTest::mouseClick(form->Button3, Qt::LeftButton);
  if (!cut.atBytes && !cut.atThePictureCommand) {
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
  if (cut.atThePictureCommand) {
    EXPECT_EQ(panel.panel().pixelBytesReceived(), 0u);
  }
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
