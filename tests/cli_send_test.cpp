// SPDX-License-Identifier: MIT
// usbpanel-cli send with many pictures, standard input, --watch, --loop and signals, and the
// commands for scripts, each run as a user runs it over the virtual panel.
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

namespace usbpanel {
namespace {

using testing::CliProcess;
using testing::CliResult;
using testing::SentFrame;

CliResult cli(const std::vector<std::string>& arguments, const std::filesystem::path& input = {}) {
  return testing::runCli(USBPANEL_CLI, arguments, input);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void writeJpeg(const std::filesystem::path& path, const Bitmap& picture) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < picture.height(); ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(picture.row(y)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

class CliSendTest : public ::testing::Test {
 protected:
  std::filesystem::path path(const std::string& name) const { return dir.path(name); }

  std::filesystem::path picture(const std::string& name, int width, int height) {
    testing::writeBmp(path(name), testing::patternBitmap(width, height));
    return path(name);
  }

  // The frame a plain one-picture send puts on the link: what every other way of sending must match.
  SentFrame referenceFrame(const std::filesystem::path& file) {
    const std::string transcript = path("reference.jsonl").string();
    const CliResult run = cli({"send", "--virtual", file.string(), "--transcript", transcript});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<SentFrame> frames = testing::framesOf(testing::readTranscript(transcript));
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? SentFrame{} : frames.front();
  }

  // Waits, without a time limit of its own (the test's does that), until the program has said
  // `count` times that `file` went out whole. Its transcript is put in place only when it ends.
  static void waitForSent(const CliProcess& program, const std::filesystem::path& file, std::size_t count) {
    while (occurrences(program.errorSoFar(), sentLine(file)) < count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static std::string sendingLine(const std::filesystem::path& file) {
    return "usbpanel-cli: sending " + file.string() + "\n";
  }
  static std::string sentLine(const std::filesystem::path& file) {
    return "usbpanel-cli: sent " + file.string() + "\n";
  }
  static std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
  }

  testing::TempDir dir;
};

TEST_F(CliSendTest, ManyPicturesGoOverOneLinkInTurnEachWhole) {
  const auto a = picture("a.bmp", 300, 200);
  const auto b = picture("b.bmp", 900, 500);  // stretched to the whole panel
  const auto c = picture("c.bmp", 64, 33);
  const SentFrame frameA = referenceFrame(a), frameB = referenceFrame(b), frameC = referenceFrame(c);

  const std::string transcript = path("t.jsonl").string();
  const CliResult run = cli({"send", "--virtual", a.string(), b.string(), c.string(), a.string(), "--transcript",
                             transcript});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, sendingLine(a) + sentLine(a) + sendingLine(b) + sentLine(b) + sendingLine(c) + sentLine(c) +
                         sendingLine(a) + sentLine(a));
  const CliResult quiet = cli({"send", "--virtual", "--quiet", a.string(), b.string()});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  const auto transfers = testing::readTranscript(transcript);
  EXPECT_EQ(testing::probesIn(transfers), 1);  // the panel was found once
  const std::vector<SentFrame> frames = testing::framesOf(transfers);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], frameA);
  EXPECT_EQ(frames[1], frameB);
  EXPECT_EQ(frames[2], frameC);
  EXPECT_EQ(frames[3], frameA);
  for (const SentFrame& frame : frames) EXPECT_TRUE(frame.whole);
  // Each frame's last chunk is followed by a status read before the next picture command.
  int commandsSinceRead = 0;
  for (const auto& t : transfers) {
    if (!t.out) commandsSinceRead = 0;
    if (t.out && t.length == 64) {
      EXPECT_EQ(++commandsSinceRead, 1) << "a picture command came before a status read";
    }
  }
  EXPECT_EQ(transfers.back().out, false);
}

// The command line goes by a file's content, not by the window's name rule, and says so in English.
TEST_F(CliSendTest, AFileThatIsNoPictureIsToldInEnglish) {
  const std::string png = path("photo.png").string();
  std::ofstream(png) << "GIF89a, not a picture this tool reads";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"send", "--virtual", png}, std::vector<std::string>{"encode", png, "-"}}) {
    const CliResult run = cli(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments[0];
    EXPECT_EQ(run.err, "usbpanel-cli: '" + png +
                           "' is neither a JPEG picture (it would start FF D8), a BMP picture (it would start BM) "
                           "nor a PNG picture (it would start 89 50 4E 47)\n")
        << arguments[0];
  }
}

TEST_F(CliSendTest, IntervalWaitsAfterEachFrame) {
  const auto a = picture("a.bmp", 40, 30);
  const auto b = picture("b.bmp", 30, 40);
  const std::string transcript = path("t.jsonl").string();
  const CliResult run = cli({"send", "--virtual", "--interval", "0.4", a.string(), b.string(), "--transcript",
                             transcript});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<SentFrame> frames = testing::framesOf(testing::readTranscript(transcript));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_GE(frames[1].startMs - frames[0].endMs, 400.0);
}

TEST_F(CliSendTest, StandardInputIsToldByItsFirstBytes) {
  const Bitmap source = testing::patternBitmap(120, 80);
  testing::writeBmp(path("p.bmp"), source);
  writeJpeg(path("p.jpg"), source);
  std::ofstream(path("text.bmp")) << "P6 not a picture";
  std::ofstream(path("empty.jpg")).close();
  struct Case {
    const char* file;
    int exitCode;
  } cases[] = {{"p.bmp", 0}, {"p.jpg", 0}, {"text.bmp", 2}, {"empty.jpg", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string transcript = path("stdin.jsonl").string();
    std::filesystem::remove(transcript);
    const CliResult run = cli({"send", "--virtual", "-", "--transcript", transcript}, path(c.file));
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
      EXPECT_NE(run.err.find("Standard input is neither"), std::string::npos) << run.err;
      EXPECT_FALSE(std::filesystem::exists(transcript));
      continue;
    }
    const std::vector<SentFrame> frames = testing::framesOf(testing::readTranscript(transcript));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], referenceFrame(path(c.file)));
  }
  // Decode errors name standard input, not the file it was kept in.
  std::ofstream(path("broken.bmp")) << "BM and nothing more";
  const CliResult broken = cli({"send", "--virtual", "-"}, path("broken.bmp"));
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.err.find("standard input"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.err.find("usbpanel-cli-"), std::string::npos) << broken.err;
}

TEST_F(CliSendTest, WatchSendsEachWholeVersionAndNoHalfWrittenOne) {
  // JPEGs: cut short, one still decodes (the rest grey), so only waiting for the file's close keeps
  // half of it off the panel.
  const std::pair<int, int> sizes[] = {{200, 100}, {320, 240}, {100, 90}, {150, 50}, {240, 160}};
  std::vector<SentFrame> expected;
  const char* names[] = {"v0.jpg", "v1.jpg", "v2.jpg", "v3.jpg", "v4.jpg"};
  for (std::size_t i = 0; i < 5; ++i) {
    writeJpeg(path(names[i]), testing::patternBitmap(sizes[i].first, sizes[i].second));
    expected.push_back(referenceFrame(path(names[i])));
  }

  const auto file = path("panel.jpg");
  std::filesystem::copy_file(path("v0.jpg"), file);
  const std::string transcript = path("t.jsonl").string();
  CliProcess watcher(USBPANEL_CLI, {"send", "--virtual", "--watch", file.string(), "--transcript", transcript});
  waitForSent(watcher, file, 1);

  // Rewritten in place in two halves, with a pause between in which a half file could go out.
  const std::string bytes = readFile(path("v1.jpg"));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2)).flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    out.write(bytes.data() + bytes.size() / 2, static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
  }
  waitForSent(watcher, file, 2);
  // Rewritten in place at once.
  std::filesystem::copy_file(path("v2.jpg"), file, std::filesystem::copy_options::overwrite_existing);
  waitForSent(watcher, file, 3);
  // A version that cannot be decoded is passed over: the panel keeps the last one, the watch goes on.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a picture";
  while (watcher.errorSoFar().find("is not shown") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Written beside it and moved into place.
  std::filesystem::copy_file(path("v3.jpg"), path("panel.new.jpg"));
  std::filesystem::rename(path("panel.new.jpg"), file);
  waitForSent(watcher, file, 4);
  // Written in two opens: the first close leaves a file that ends before its picture does, which
  // libjpeg would fill in with grey. It is not sent; the program says so, once, and waits.
  const std::string last = readFile(path("v4.jpg"));
  const std::string notWhole = file.string() + " ends before its picture does";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << last.substr(0, last.size() / 2);
  // Or, were it sent after all, until it has gone out, so that the checks below say so.
  for (std::string said; (said = watcher.errorSoFar()).find(notWhole) == std::string::npos &&
                         occurrences(said, sentLine(file)) < 5;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ofstream(file, std::ios::binary | std::ios::app) << last.substr(last.size() / 2);
  waitForSent(watcher, file, 5);

  watcher.signal(SIGTERM);
  const CliResult run = watcher.wait();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(testing::framesOf(testing::readTranscript(transcript)), expected);
  EXPECT_EQ(occurrences(run.err, sendingLine(file)), 5u) << run.err;
  EXPECT_EQ(occurrences(run.err, sentLine(file)), 5u) << run.err;
  EXPECT_EQ(occurrences(run.err, notWhole), 1u) << run.err;
  EXPECT_EQ(run.err.find("Premature end"), std::string::npos) << run.err;
}

TEST_F(CliSendTest, SigtermMidFrameEndsOnceTheFrameHasGoneOutWhole) {
  // At full speed a whole-panel frame takes the better part of a second: the signal lands inside it.
  const auto big = picture("big.bmp", 800, 480);
  const auto small = picture("small.bmp", 120, 90);
  const SentFrame frame = referenceFrame(big);
  const CliResult reference = cli({"send", "--virtual", big.string(), "--snapshot", path("reference.png").string()});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;

  // SIGHUP: the ssh session or terminal it was started from has closed.
  const std::pair<int, std::string> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    const auto transcript = path(name + ".jsonl");
    const auto snapshot = path(name + ".png");
    CliProcess sender(USBPANEL_CLI, {"send", "--virtual", "--virtual-speed", "full", "--loop", big.string(),
                                     small.string(), "--transcript", transcript.string(), "--snapshot",
                                     snapshot.string()});
    std::string said;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      said = sender.errorSoFar();
    } while (said.find(sendingLine(big)) == std::string::npos);
    ASSERT_EQ(said.find(sentLine(big)), std::string::npos);  // in flight
    EXPECT_FALSE(std::filesystem::exists(transcript));       // not before the end
    sender.signal(signal);
    const CliResult run = sender.wait();
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // The frame in flight went out whole and was the last; both files were put in place.
    EXPECT_EQ(run.err, sendingLine(big) + sentLine(big) + "usbpanel-cli: the virtual panel's picture is in " +
                           snapshot.string() + "\n");
    const auto transfers = testing::readTranscript(transcript);
    const std::vector<SentFrame> sent = testing::framesOf(transfers);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].whole);
    EXPECT_EQ(sent[0], frame);
    for (const auto& t : transfers) EXPECT_TRUE(t.ok);
    EXPECT_EQ(readFile(snapshot), readFile(path("reference.png")));
  }
}

// A send that fails after a picture went out puts neither file in place; an old one stays as it was.
TEST_F(CliSendTest, AFailedSendLeavesNoTranscriptAndTheOldSnapshot) {
  const auto a = picture("a.bmp", 80, 60);
  std::ofstream(path("broken.bmp")) << "BM and nothing more";
  const auto transcript = path("t.jsonl");
  const auto snapshot = path("s.png");
  std::ofstream(snapshot) << "old content";
  const CliResult run = cli({"send", "--virtual", a.string(), path("broken.bmp").string(), "--transcript",
                             transcript.string(), "--snapshot", snapshot.string()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err.rfind(sendingLine(a) + sentLine(a) + "usbpanel-cli: ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find("sending " + path("broken.bmp").string()), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(transcript));
  EXPECT_EQ(readFile(snapshot), "old content");
  std::size_t leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
    leftovers += entry.path().filename().string().starts_with(".");
  }
  EXPECT_EQ(leftovers, 0u) << "a hidden temporary was left behind";
}

// The user unit's command, with its picture in a folder of the test's and the virtual panel added,
// shows the picture and ends cleanly when systemd stops it; the unit itself passes systemd's check.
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
  EXPECT_EQ(text.out, "Panel 1: bus 001 port 1-1 address 001, high speed (480 Mbit/s)\n  endpoints: 0x00 0x81 0x02\n");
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
