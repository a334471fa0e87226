// SPDX-License-Identifier: MIT
// usbpanel-cli's commands beside a plain send: the user units, the progress bar, the requests refused, status
// and list for scripts, and the test patterns, each run as a user runs it over the virtual panel.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "picture/frame_encoder.h"
#include "support/cli_process.h"
#include "support/test_pictures.h"
#include "support/transcript_frames.h"
#include "support/cli_send_fixture.h"

namespace usbpanel {
namespace {

using testing::CliProcess;
using testing::CliResult;
using testing::SentFrame;

TEST_F(CliSendTest, TheUserUnitsCommandWatchesItsPicture) {
  std::string unit = readFile(USBPANEL_WATCH_UNIT);
  const std::size_t start = unit.find("\nExecStart=");
  ASSERT_NE(start, std::string::npos);
  std::istringstream command(unit.substr(start + 11, unit.find('\n', start + 1) - start - 11));
  std::vector<std::string> words;
  for (std::string word; command >> word;) words.push_back(word == "${USBPANEL_PICTURE}" ? "PICTURE" : word);
  ASSERT_EQ(words.front(), "usbpanel-cli");
  ASSERT_NE(std::find(words.begin(), words.end(), "PICTURE"), words.end());
  const std::string environment = "Environment=USBPANEL_PICTURE=%t/usbpanel/";
  const std::size_t name = unit.find(environment);
  ASSERT_NE(name, std::string::npos);
  const std::string picturePath =
      path(unit.substr(name + environment.size(), unit.find('\n', name) - name - environment.size())).string();

  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < words.size(); ++i) arguments.push_back(words[i] == "PICTURE" ? picturePath : words[i]);
  const std::string transcript = path("t.jsonl").string();
  arguments.insert(arguments.end(), {"--virtual", "--transcript", transcript});
  CliProcess service(USBPANEL_CLI, arguments);
  // At log-in the script may not have drawn the picture yet: it is waited for.
  testing::writeBmp(picturePath + ".new.bmp", testing::patternBitmap(90, 60));
  std::filesystem::rename(picturePath + ".new.bmp", picturePath);
  waitForSent(service, picturePath, 1);
  service.signal(SIGTERM);
  const CliResult run = service.wait();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(testing::framesOf(testing::readTranscript(transcript)).front(), referenceFrame(picturePath));

  if (std::system("command -v systemd-analyze >/dev/null") != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  for (std::size_t at; (at = unit.find("ExecStart=usbpanel-cli")) != std::string::npos;) {
    unit.replace(at, 22, std::string("ExecStart=") + USBPANEL_CLI);
  }
  std::ofstream(path("usbpanel-watch.service")) << unit;
  const std::string verify = "XDG_RUNTIME_DIR=" + dir.path("").string() + " systemd-analyze verify --user " +
                             path("usbpanel-watch.service").string() + " 2>&1";
  std::FILE* pipe = ::popen(verify.c_str(), "r");
  char buffer[4096];
  std::string said;
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << said;
  EXPECT_EQ(said, "");
}

TEST_F(CliSendTest, TheProgressBarIsDrawnOnATerminalUnlessQuiet) {
  const auto file = picture("p.bmp", 800, 480).string();
  const CliResult drawn = CliProcess(USBPANEL_CLI, {"send", "--virtual", file}, {}, true).wait();
  ASSERT_EQ(drawn.exitCode, 0);
  EXPECT_NE(drawn.err.find("] 100%"), std::string::npos) << drawn.err;
  const CliResult quiet = CliProcess(USBPANEL_CLI, {"send", "--virtual", "--quiet", file}, {}, true).wait();
  ASSERT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err.find('%'), std::string::npos) << quiet.err;
  EXPECT_EQ(cli({"send", "--virtual", file}).err, "");  // not a terminal: no bar
}

TEST_F(CliSendTest, RequestsThatCannotWorkAreRefused) {
  const auto a = picture("a.bmp", 10, 10).string();
  const auto b = picture("b.bmp", 10, 10).string();
  std::ofstream(path("notes.txt")) << "not a picture";
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  } cases[] = {
      {{"send", "--virtual"}, 2},                                // nothing to send
      {{"send", "--virtual", "--watch", a, b}, 2},               // one file only
      {{"send", "--virtual", "--watch", "-"}, 2},                // standard input cannot change
      {{"send", "--virtual", "--watch", "--loop", a}, 2},
      {{"send", "--virtual", "--pattern", "bars", a}, 2},        // pictures or a pattern
      {{"send", "--virtual", "--pattern", "plaid"}, 2},
      {{"send", "--virtual", "-", "-"}, 2},
      {{"send", "--virtual", "--interval", "-1", a}, 2},
      {{"send", "--virtual", "--interval", "nan", a}, 2},
      {{"send", "--virtual", "--interval", "1e300", a, b}, 2},
      {{"send", "--virtual", a, path("notes.txt").string()}, 2},  // no picture: refused before anything is sent
      {{"send", "--virtual", "--interval", "", a}, 2},
      {{"send", "--virtual-speed", "full", a}, 2},               // needs --virtual
      {{"send", "--virtual", "--watch", path("no-such-folder/p.bmp").string()}, 2},
  };
  for (const Case& c : cases) {
    const std::string transcript = path("t.jsonl").string();
    std::vector<std::string> arguments = c.arguments;
    if (c.arguments[1] == "--virtual") arguments.insert(arguments.end(), {"--transcript", transcript});
    std::filesystem::remove(transcript);
    const CliResult run = cli(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.arguments) << run.err;
    EXPECT_FALSE(std::filesystem::exists(transcript)) << ::testing::PrintToString(c.arguments);
  }
}

TEST_F(CliSendTest, StatusAndListPrintOneJsonObjectForScripts) {
  const CliResult status = cli({"status", "--virtual", "--json"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  const nlohmann::json settings = nlohmann::json::parse(status.out);
  EXPECT_EQ(settings, nlohmann::json::parse(R"({"brightness":0,"contrast":0,"saturation":0})"));
  EXPECT_EQ(status.out.back(), '\n');

  const CliResult list = cli({"list", "--virtual", "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const nlohmann::json panels = nlohmann::json::parse(list.out);
  ASSERT_EQ(panels["panels"].size(), 1u);
  const nlohmann::json& panel = panels["panels"][0];
  EXPECT_EQ(panel["speed"], "high");
  EXPECT_EQ(panel["openable"], true);
  EXPECT_EQ(panel["endpoints"], nlohmann::json::parse("[0, 129, 2]"));
  EXPECT_EQ(panel["bus"], 1);
  EXPECT_EQ(panel["port"], "1-1");
  EXPECT_EQ(panel["address"], 1);

  // The same panel for a person.
  const CliResult text = cli({"list", "--virtual"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, "Panel 1: bus 001 port 1-1 serial VP0001 address 001, high speed (480 Mbit/s)\n  endpoints: 0x00 0x81 0x02\n");
}

TEST_F(CliSendTest, PatternsAreWrittenListedAndSentAsTheirFiles) {
  const CliResult list = cli({"pattern", "--list"});
  ASSERT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, "bars\nramp\nchecker\ngrid\nred\ngreen\nblue\nwhite\nblack\n");

  // The words of a pattern written to a file are what the panel gets: checker's alternate 0xFFFF and 0.
  ASSERT_EQ(cli({"pattern", "checker", path("checker.bmp").string()}).exitCode, 0);
  const CliResult encoded = cli({"encode", path("checker.bmp").string(), "-"});
  ASSERT_EQ(encoded.exitCode, 0);
  ASSERT_EQ(encoded.out.size(), 64u + 800u * 480u * 2u);
  for (int y = 0; y < 480; y += 479) {
    for (int x = 0; x < 800; ++x) {
      const std::size_t at = 64 + (static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)) * 2;
      const unsigned word = static_cast<unsigned char>(encoded.out[at]) | static_cast<unsigned char>(encoded.out[at + 1]) << 8;
      ASSERT_EQ(word, (x + y) % 2 == 0 ? 0xFFFFu : 0u) << x << "," << y;
    }
  }

  ASSERT_EQ(cli({"pattern", "grid", path("grid.bmp").string()}).exitCode, 0);
  const std::string transcript = path("t.jsonl").string();
  ASSERT_EQ(cli({"send", "--virtual", "--pattern", "grid", "--transcript", transcript}).exitCode, 0);
  const std::vector<SentFrame> frames = testing::framesOf(testing::readTranscript(transcript));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], referenceFrame(path("grid.bmp")));

  const CliResult unknown = cli({"pattern", "plaid", path("plaid.bmp").string()});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("bars, ramp, checker, grid"), std::string::npos) << unknown.err;
  EXPECT_FALSE(std::filesystem::exists(path("plaid.bmp")));
}

}  // namespace
}  // namespace usbpanel
