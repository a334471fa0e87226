// SPDX-License-Identifier: MIT
// usbpanel and usbpanel-demo as a shell starts them: without a usable display they say so in one
// line and exit 1 (Qt alone would abort); a usage error exits 2 and --help answers, display or not.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace usbpanel {
namespace {

struct Ran {
  int exitCode;
  std::string err;
};

// `environment` goes before the program in an env command line: unsettings (-u NAME) and settings.
// What it writes on stderr comes back, or on stdout with `out`.
Ran start(const std::string& program, const std::string& environment, const std::string& arguments = "",
          bool out = false) {
  const std::string command = "env " + environment + " " + program + " " + arguments +
                              (out ? " 2>/dev/null </dev/null" : " 2>&1 >/dev/null </dev/null");
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string err;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) err.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), err};
}

TEST(WindowPrograms, WithoutAUsableDisplayOneLineAndExitOne) {
  const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  const struct {
    const char* program;
    std::string environment;
    std::string line;
  } cases[] = {
      {USBPANEL_WINDOW, noDisplay,
       "usbpanel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
      {USBPANEL_DEMO, noDisplay,
       "usbpanel-demo: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
      {USBPANEL_WINDOW, noDisplay + " DISPLAY=:65000",
       "usbpanel: cannot open the window on the display (DISPLAY=:65000): could not connect to display :65000\n"},
  };
  for (const auto& c : cases) {
    const Ran ran = start(c.program, c.environment, "picture.bmp");
    EXPECT_EQ(ran.exitCode, 1) << c.program << " " << c.environment;
    EXPECT_EQ(ran.err, c.line) << c.program << " " << c.environment;
  }
}

TEST(WindowPrograms, AUsageErrorSaysWhatAndExitsTwo) {
  const Ran ran = start(USBPANEL_WINDOW, "QT_QPA_PLATFORM=offscreen", "--lang fr");
  EXPECT_EQ(ran.exitCode, 2);
  // Qt may have its own word first (about XDG_RUNTIME_DIR, say); ours ends the output.
  const std::string said = "usbpanel: --lang takes zh or en, not 'fr'\nusage: usbpanel [--lang zh|en] [PICTURE]\n";
  EXPECT_TRUE(ran.err.ends_with(said)) << ran.err;
}

TEST(WindowPrograms, WithoutADisplayAUsageErrorStillExitsTwoAndHelpAnswers) {
  const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  for (const std::string program : {"usbpanel", "usbpanel-demo"}) {
    const std::string path = program == "usbpanel" ? USBPANEL_WINDOW : USBPANEL_DEMO;
    const Ran usage = start(path, noDisplay, "--colour picture.bmp");
    EXPECT_EQ(usage.exitCode, 2) << program << ": " << usage.err;
    EXPECT_EQ(usage.err, program + ": unknown option '--colour'\nusage: " + program + " [--lang zh|en] [PICTURE]\n");
    const Ran help = start(path, noDisplay, "--help", true);
    EXPECT_EQ(help.exitCode, 0) << program;
    EXPECT_EQ(help.err.rfind("Usage: " + program + " [options] [PICTURE]\n", 0), 0u) << help.err;
    for (const char* option : {"--lang <zh|en>", "--version", "--help", "PICTURE"}) {
      EXPECT_NE(help.err.find(option), std::string::npos) << program << " --help lacks " << option;
    }
  }
}

}  // namespace
}  // namespace usbpanel
