// SPDX-License-Identifier: MIT
// usbpanel-demo natively on Wayland, under a headless weston: the window keeps its fixed size, a
// message box shows and is answered, and the picture named on the command line goes whole to the
// virtual panel when 下载 is pressed. Driven and read as a screen reader would, over AT-SPI: a
// headless compositor takes no synthetic keys or clicks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/panel_geometry.h"
#include "support/desktop_session.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::eventually;

constexpr const char* kSocket = "usbpanel-test";

class DemoOnWayland : public ::testing::Test {
 protected:
  // The compositor says nothing when it is ready; its socket appearing is the sign.
  bool startWeston() {
    compositor_.emplace(std::vector<std::string>{"weston", "--backend=headless-backend.so",
                                                 std::string("--socket=") + kSocket, "--width=1920",
                                                 "--height=1080", "--idle-time=0"},
                        std::vector<std::string>{"XDG_RUNTIME_DIR=" + session_.runtimeDir()}, -1, true);
    return eventually([&] { return std::filesystem::exists(session_.runtimeDir() + "/" + kSocket); }, 10s);
  }

  // The demo in English on Qt's Wayland platform; no X server to fall back on.
  std::unique_ptr<Child> startDemo(const std::string& picture) {
    std::vector<std::string> environment = session_.environment();
    for (const char* setting : {"DISPLAY", "LANG=C", "LC_ALL", "LANGUAGE"}) environment.emplace_back(setting);
    // Built in a reserved string: GCC 12 misreads a short string grown in place as writing past it.
    std::string display;
    display.reserve(64);
    display += "WAYLAND_DISPLAY=";
    display += kSocket;
    environment.push_back(std::move(display));
    environment.emplace_back("QT_QPA_PLATFORM=wayland");
    return std::make_unique<Child>(std::vector<std::string>{USBPANEL_DEMO, "--lang", "en", picture}, environment);
  }

  testing::Ran probe(const std::string& arguments) const { return testing::atspiProbe(session_, arguments); }

  testing::PrivateSession session_;
  std::optional<Child> compositor_;
  testing::TempDir files_;
};

TEST_F(DemoOnWayland, TheNamedPictureGoesWholeToTheMonitorAndAMessageBoxIsAnswered) {
  ASSERT_TRUE(session_.started()) << "dbus-daemon cannot start (scripts/setup installs dbus)";
  if (!startWeston()) GTEST_SKIP() << "weston's headless back end cannot start here (scripts/setup installs weston)";

  {
    // A name the window does not open: its message box, on Wayland, answered with OK.
    auto demo = startDemo(files_.path("picture.png").string());
    ASSERT_EQ(probe("wait usbpanel-demo label '^Sorry, this program only supports JPEG and BMP pictures$' 20")
                  .exitCode,
              0)
        << "no message box";
    EXPECT_EQ(probe("do usbpanel-demo 'push button' '^OK$' Press").exitCode, 0);
    EXPECT_EQ(probe("gone usbpanel-demo label '^Sorry, this program' 10").exitCode, 0) << "the box stays open";
  }

  // A portrait picture: turned and stretched to the whole panel, every pixel byte of it sent.
  const std::string picture = files_.path("portrait.bmp").string();
  testing::writeBmp(picture, testing::patternBitmap(600, 1000));
  auto demo = startDemo(picture);
  ASSERT_EQ(probe("wait usbpanel-demo 'push button' '^Download to LCD$' 20 enabled").exitCode, 0)
      << "the panel is not found, or AT-SPI does not know usbpanel-demo";
  const testing::Ran tree = probe("tree usbpanel-demo");
  EXPECT_NE(tree.out.find(R"("role": "frame", "name": "Form1", "description": "", "states": ["enabled", )"
                          R"("sensitive", "showing", "visible"], "size": [955, 514])"),
            std::string::npos)
      << "the window is not at its fixed size:\n" << tree.out;
  ASSERT_EQ(probe("do usbpanel-demo 'push button' '^Download to LCD$' Press").exitCode, 0);
  const std::string whole = "^Virtual panel: brightness 0, contrast 0, saturation 0, " +
                            std::to_string(kPanelWidth * kPanelHeight * 2) + " pixel bytes received$";
  const testing::Ran done = probe("wait usbpanel-demo frame '" + whole + "' 30");
  EXPECT_EQ(done.exitCode, 0) << "the monitor did not get every byte:\n" << probe("tree usbpanel-demo").out;
}

}  // namespace
}  // namespace usbpanel
