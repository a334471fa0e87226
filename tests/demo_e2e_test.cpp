// SPDX-License-Identifier: MIT
// usbpanel-demo on a real X server with a window manager, driven as a person would with keys and
// the mouse: the picture named on the command line goes to the virtual panel with Enter on 下载,
// and the monitor shows, pixel for pixel at actual size, the frame that usbpanel-cli encode writes
// for the same picture with the monitor's effect for the settings it shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/display_effect.h"
#include "common/panel_geometry.h"
#include "link/virtual/framebuffer_image.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using namespace std::chrono_literals;

// A child process with its own environment; ended (by its id) when this goes.
class Child {
 public:
  // `quiet`: its stderr goes nowhere too (the X server and the window manager talk a lot).
  Child(std::vector<std::string> command, const std::vector<std::string>& environment, int keepFd = -1,
        bool quiet = false) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    for (const std::string& setting : environment) {
      const auto equals = setting.find('=');
      if (equals == std::string::npos) {
        ::unsetenv(setting.c_str());
      } else {
        ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
      }
    }
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    if (quiet) ::dup2(null, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keepFd) ::close(fd);
    }
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ~Child() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGTERM);
    if (!waitExit(5s)) {
      ::kill(pid_, SIGKILL);
      waitExit(5s);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit status once it has ended within `bound`; nothing while it still runs.
  std::optional<int> waitExit(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!exited_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

struct Ran {
  int exitCode;
  std::string out;
};

Ran run(const std::string& command) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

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
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 10000) > 0) {
      char c = 0;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return std::nullopt;
    return ":" + number;
  }

  std::string x(const std::string& command) const { return "DISPLAY=" + display_ + " " + command; }
  std::string windowNamed(const std::string& pattern) const {
    const Ran found = run(x("timeout 20 xdotool search --sync --onlyvisible --name '" + pattern + "'"));
    return found.out.substr(0, found.out.find('\n'));
  }
  std::optional<Picture> screenshot(const std::string& window, const std::string& crop = "") const {
    return parsePpm(run(x("import -window " + window + (crop.empty() ? "" : " -crop " + crop) + " -depth 8 ppm:-")).out);
  }

  std::optional<Child> server_;
  std::string display_;
  testing::TempDir files;
};

TEST_F(DemoOnX, EnterOnDownloadPutsTheNamedPictureOnTheMonitorPixelForPixel) {
  const std::optional<std::string> display = startX();
  if (!display) GTEST_SKIP() << "Xvfb cannot start here (is the xvfb package installed?)";
  display_ = *display;
  Child windowManager({"openbox"}, {"DISPLAY=" + display_}, -1, true);

  // A portrait picture: it is turned and stretched to the whole panel.
  const std::string picture = files.path("portrait.bmp").string();
  testing::writeBmp(picture, testing::patternBitmap(600, 1000));
  const std::string frame = files.path("frame.bin").string();
  ASSERT_EQ(run(std::string(USBPANEL_CLI) + " encode " + picture + " " + frame).exitCode, 0);

  // Under a sanitizer: libdbus, which Qt's X11 platform starts, keeps a buffer to the end of the process.
  const std::string suppressions = files.path("lsan.supp").string();
  std::ofstream(suppressions) << "leak:libdbus-1.so\n";
  Child demo({USBPANEL_DEMO, picture}, {"DISPLAY=" + display_, "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LANG=C", "LC_ALL",
                                        "LANGUAGE", "LSAN_OPTIONS=suppressions=" + suppressions});
  const std::string form = windowNamed("^Form1$");
  const std::string monitor = windowNamed("^Virtual panel");
  ASSERT_FALSE(form.empty());
  ASSERT_FALSE(monitor.empty());

  // The lamp (client pixels 827 to 843 across, 14 to 30 down) turns red once the panel is found.
  ASSERT_TRUE(eventually(
      [&] {
        const auto lamp = screenshot(form, "1x1+835+22");
        return lamp && lamp->rgb == std::vector<std::uint8_t>{255, 0, 0};
      },
      10s));

  // Three presses of brightness's up arrow, slow enough for the panel to report each one back.
  for (int press = 0; press < 3; ++press) {
    run(x("xdotool mousemove --window " + form + " 936 226 click 1"));
    std::this_thread::sleep_for(400ms);
  }
  // Into the X: box, then Shift+Tab back to 下载 before it in the focus chain, and Enter.
  run(x("xdotool mousemove --window " + form + " 844 362 click 1"));
  run(x("xdotool key --window " + form + " shift+Tab Return"));

  std::string name;
  unsigned shown[4] = {};
  ASSERT_TRUE(eventually(
      [&] {
        name = run(x("xdotool getwindowname " + monitor)).out;
        return std::sscanf(name.c_str(), "Virtual panel: brightness %u, contrast %u, saturation %u, %u pixel bytes",
                           &shown[0], &shown[1], &shown[2], &shown[3]) == 4 &&
               shown[3] == kPanelWidth * kPanelHeight * 2;
      },
      15s))
      << name;
  const DisplaySettings settings{static_cast<std::uint8_t>(shown[0]), static_cast<std::uint8_t>(shown[1]),
                                 static_cast<std::uint8_t>(shown[2])};
  EXPECT_EQ(settings, (DisplaySettings{3, 0, 0})) << name;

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

  // The title is set at once, the picture is repainted later: a loaded machine may show the old one
  // for a moment, so the screenshot is taken again until the frame shows (or the time is up).
  std::optional<Picture> shot;
  const bool shows = eventually(
      [&] {
        shot = screenshot(monitor);
        return shot && shot->width >= kPanelWidth && shot->height >= kPanelHeight && findExactly(*shot, expected);
      },
      10s);
  ASSERT_TRUE(shot) << "no screenshot of the monitor";
  EXPECT_TRUE(shows) << "the monitor does not show the encoded frame pixel for pixel";

  // Closing the monitor (the window manager's Alt+F4) ends the demo, and cleanly.
  run(x("xdotool windowactivate --sync " + monitor + " key alt+F4"));
  EXPECT_EQ(demo.waitExit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace usbpanel
