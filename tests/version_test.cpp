// SPDX-License-Identifier: MIT
// --version on every program: one number, from project(VERSION), answered without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

// Runs each program through a shell with a version request and checks its exit code and its exact
// standard output. The programs are test parameters, so each one passes or fails under its own
// name, and the two windowed ones join only when the build defines USBPANEL_WINDOW.
struct ProgramRun {
  int exitCode;
  std::string out;
};

// Without any display or platform setting, so that a program that started the toolkit first would fail.
ProgramRun runWithoutDisplay(const std::string& program, const std::string& arguments) {
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + program + " " + arguments + " 2>/dev/null </dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // Read to the end before pclose, which waits for the child: a child still writing to a full pipe
  // could not finish.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // An end other than a normal exit becomes -1, which cannot pass for the expected 0.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

struct Program {
  const char* name;
  const char* path;
};

// GoogleTest finds this by argument type and shows the name in messages instead of the struct's
// raw bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class VersionTest : public ::testing::TestWithParam<Program> {};

TEST_P(VersionTest, PrintsNameAndProjectVersionAndExitsZero) {
  const Program program = GetParam();
  const std::string expected = std::string(program.name) + " " + USBPANEL_PROJECT_VERSION + "\n";
  for (const char* arguments : {"--version", "--version extra-argument-ignored"}) {
    SCOPED_TRACE(arguments);
    const ProgramRun run = runWithoutDisplay(program.path, arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, expected);
  }
}

const Program kPrograms[] = {
#ifdef USBPANEL_WINDOW
    {"usbpanel", USBPANEL_WINDOW},
    {"usbpanel-demo", USBPANEL_DEMO},
#endif
    {"usbpanel-cli", USBPANEL_CLI},
};

INSTANTIATE_TEST_SUITE_P(Programs, VersionTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) {
                           // GoogleTest rejects a dash in a parameter name, so usbpanel-cli
                           // becomes usbpanel_cli.
                           std::string name = info.param.name;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
