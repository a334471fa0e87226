// SPDX-License-Identifier: MIT
// usbpanel-demo on a real X server with a window manager, driven as a person would with keys and
// the mouse: the picture named on the command line goes to the virtual panel with Enter on 下载,
// and the monitor shows, pixel for pixel at actual size, the frame that usbpanel-cli encode writes
// for the same picture with the monitor's effect for the settings it shows. Every wait is on what
// the program states (the lamp, the monitor's title); a screen reader's view is read over AT-SPI.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/display_effect.h"
#include "common/panel_geometry.h"
#include "link/virtual/framebuffer_image.h"
#include "support/desktop_session.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using namespace std::chrono_literals;

using testing::Child;
using testing::eventually;
using testing::Ran;
using testing::run;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// A binary PPM as ImageMagick writes it.
std::optional<Picture> parsePpm(const std::string& bytes) {
  std::size_t at = 0;
  std::vector<int> fields;
  std::string magic;
  while (fields.size() < 3 && at < bytes.size()) {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    if (at < bytes.size() && bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
      continue;
    }
    std::size_t end = at;
    while (end < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[end]))) ++end;
    const std::string word = bytes.substr(at, end - at);
    at = end;
    if (magic.empty()) {
      magic = word;
    } else {
      fields.push_back(std::stoi(word));
    }
  }
  if (magic != "P6" || fields.size() != 3 || fields[2] != 255) return std::nullopt;
  ++at;  // the one whitespace before the samples
  Picture picture{fields[0], fields[1], {}};
  const std::size_t size = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3;
  if (bytes.size() < at + size) return std::nullopt;
  picture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return picture;
}

// Where the panel's 800 x 480 stand in the screenshot, if they are there exactly.
std::optional<std::pair<int, int>> findExactly(const Picture& shot, const std::vector<std::uint8_t>& panel) {
  const std::size_t row = std::size_t{kPanelWidth} * 3;
  for (int top = 0; top + kPanelHeight <= shot.height; ++top) {
    for (int left = 0; left + kPanelWidth <= shot.width; ++left) {
      bool same = true;
      for (int y = 0; y < kPanelHeight && same; ++y) {
        const auto* shown = shot.rgb.data() + (static_cast<std::size_t>(top + y) * shot.width + left) * 3;
        same = std::equal(shown, shown + row, panel.data() + row * static_cast<std::size_t>(y));
      }
      if (same) return std::make_pair(left, top);
    }
  }
  return std::nullopt;
}

class DemoOnX : public ::testing::Test {
 protected:
  // Xvfb says its display number on the descriptor given; nothing there means it could not start.
  std::optional<std::string> startX() {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                             "1920x1080x24", "-nolisten", "tcp"},
                    std::vector<std::string>{}, fds[1], true);
    ::close(fds[1]);
    const std::string number = testing::firstLine(fds[0], 10s);
    ::close(fds[0]);
    if (number.empty()) return std::nullopt;
    return ":" + number;
  }

  // In a UTF-8 locale, so that xdotool reads the Chinese titles.
  std::string x(const std::string& command) const { return "LC_ALL=C.UTF-8 DISPLAY=" + display_ + " " + command; }
  // The visible window whose title starts with `start` (xdotool's own search cannot match Chinese).
  std::string windowTitled(const std::string& start) const {
    std::string found;
    eventually(
        [&] {
          std::istringstream ids(run(x("xdotool search --onlyvisible --name .")).out);
          for (std::string id; std::getline(ids, id);) {
            if (run(x("xdotool getwindowname " + id)).out.rfind(start, 0) == 0) found = id;
          }
          return !found.empty();
        },
        20s);
    return found;
  }
  std::optional<Picture> screenshot(const std::string& window, const std::string& crop = "") const {
    return parsePpm(run(x("import -window " + window + (crop.empty() ? "" : " -crop " + crop) + " -depth 8 ppm:-")).out);
  }

  // The monitor's title, which it sets once what it tells of is on the screen.
  std::string monitorTitle() const { return run(x("xdotool getwindowname " + monitor_)).out; }

  std::optional<Child> server_;
  std::string display_;
  std::string monitor_;
  testing::TempDir files;
};

// The title as the Chinese monitor sets it: settings and pixel bytes received.
constexpr const char* kTitleFormat = "虚拟面板: 亮度 %u, 对比度 %u, 饱和度 %u, 已收到 %u 个像素字节";

struct Title {
  unsigned brightness = 0, contrast = 0, saturation = 0, bytes = 0;
};

std::optional<Title> parseTitle(const std::string& title) {
  Title t;
  if (std::sscanf(title.c_str(), kTitleFormat, &t.brightness, &t.contrast, &t.saturation, &t.bytes) != 4) {
    return std::nullopt;
  }
  return t;
}

TEST_F(DemoOnX, EnterOnDownloadPutsTheNamedPictureOnTheMonitorPixelForPixel) {
  const std::optional<std::string> display = startX();
  if (!display) GTEST_SKIP() << "Xvfb cannot start here (is the xvfb package installed?)";
  display_ = *display;
  testing::PrivateSession session;
  ASSERT_TRUE(session.started()) << "dbus-daemon cannot start (scripts/setup installs dbus)";
  Child windowManager({"openbox"}, {"DISPLAY=" + display_}, -1, true);

  // A portrait picture: it is turned and stretched to the whole panel.
  const std::string picture = files.path("portrait.bmp").string();
  testing::writeBmp(picture, testing::patternBitmap(600, 1000));
  const std::string frame = files.path("frame.bin").string();
  ASSERT_EQ(run(std::string(USBPANEL_CLI) + " encode " + picture + " " + frame).exitCode, 0);

  std::vector<std::string> environment = session.environment();
  for (const char* setting : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LANG=C", "LC_ALL", "LANGUAGE"}) {
    environment.emplace_back(setting);
  }
  environment.push_back("DISPLAY=" + display_);
  Child demo({USBPANEL_DEMO, picture}, environment);
  const std::string form = windowTitled("Form1\n");
  monitor_ = windowTitled("虚拟面板");
  ASSERT_FALSE(form.empty());
  ASSERT_FALSE(monitor_.empty());

  // The lamp (client pixels 827 to 843 across, 14 to 30 down) turns red once the panel is found.
  ASSERT_TRUE(eventually(
      [&] {
        const auto lamp = screenshot(form, "1x1+835+22");
        return lamp && lamp->rgb == std::vector<std::uint8_t>{255, 0, 0};
      },
      20s));

  // Three presses of brightness's up arrow, each waited for until the panel has taken it.
  std::string title;
  for (unsigned press = 1; press <= 3; ++press) {
    run(x("xdotool mousemove --window " + form + " 936 226 click 1"));
    ASSERT_TRUE(eventually(
        [&] {
          title = monitorTitle();
          const auto shown = parseTitle(title);
          return shown && shown->brightness == press;
        },
        20s))
        << "press " << press << ": " << title;
  }
  // Into the X: box, then Shift+Tab back to 下载 before it in the focus chain, and Enter.
  run(x("xdotool mousemove --window " + form + " 844 362 click 1"));
  run(x("xdotool key --window " + form + " shift+Tab Return"));

  std::optional<Title> shown;
  ASSERT_TRUE(eventually(
      [&] {
        title = monitorTitle();
        shown = parseTitle(title);
        return shown && shown->bytes == kPanelWidth * kPanelHeight * 2;
      },
      30s))
      << title;
  const DisplaySettings settings{static_cast<std::uint8_t>(shown->brightness),
                                 static_cast<std::uint8_t>(shown->contrast),
                                 static_cast<std::uint8_t>(shown->saturation)};
  EXPECT_EQ(settings, (DisplaySettings{3, 0, 0})) << title;

  // The frame as the panel keeps it, widened to 8 bits, then the monitor's own effect.
  std::ifstream in(frame, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 64u + kPanelWidth * kPanelHeight * 2);
  std::vector<std::uint16_t> words(kPanelPixels);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[64 + 2 * i]) |
                                          static_cast<std::uint8_t>(bytes[64 + 2 * i + 1]) << 8);
  }
  std::vector<std::uint8_t> expected = link::framebufferRgb(words);
  applyDisplayEffect(expected, settings);

  // The title is set once the picture it tells of has gone to the screen: one screenshot decides.
  const std::optional<Picture> shot = screenshot(monitor_);
  ASSERT_TRUE(shot) << "no screenshot of the monitor";
  ASSERT_GE(shot->width, kPanelWidth);
  ASSERT_GE(shot->height, kPanelHeight);
  EXPECT_TRUE(findExactly(*shot, expected)) << "the monitor does not show the encoded frame pixel for pixel";

  // What a screen reader finds: every control the keyboard reaches has a name of its own and a
  // description, the arrow pair tells the brightness, the lamp that the panel is linked.
  ASSERT_EQ(testing::atspiProbe(session, "wait usbpanel-demo frame '^Form1$' 20").exitCode, 0)
      << "AT-SPI does not know usbpanel-demo";
  const Ran tree = testing::atspiProbe(session, "tree usbpanel-demo");
  ASSERT_EQ(tree.exitCode, 0) << "AT-SPI does not know usbpanel-demo";
  std::map<std::string, int> names;
  std::map<std::string, nlohmann::json> byName;
  std::istringstream lines(tree.out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json node = nlohmann::json::parse(line);
    if (node["path"][0] != 0) continue;  // the operator window is the program's first
    const auto& states = node["states"];
    if (std::find(states.begin(), states.end(), "focusable") == states.end()) continue;
    const std::string name = node["name"];
    EXPECT_FALSE(name.empty()) << line;
    EXPECT_FALSE(node["description"].get<std::string>().empty()) << line;
    ++names[name];
    byName[name] = node;
  }
  for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name << " is the name of " << count << " controls";
  EXPECT_EQ(names.size(), 19u);
  ASSERT_TRUE(byName.count("调节亮度"));
  EXPECT_EQ(byName["调节亮度"]["value"], 3.0);
  ASSERT_TRUE(byName.count("连接指示灯"));
  EXPECT_EQ(byName["连接指示灯"]["description"].get<std::string>().rfind("已连接面板", 0), 0u)
      << byName["连接指示灯"]["description"];

  // Closing the monitor (the window manager's Alt+F4) ends the demo, and cleanly.
  run(x("xdotool windowactivate --sync " + monitor_ + " key alt+F4"));
  EXPECT_EQ(demo.waitExit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace usbpanel
