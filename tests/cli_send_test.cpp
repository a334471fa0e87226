// SPDX-License-Identifier: MIT
// usbpanel-cli send with many pictures, standard input, --interval, --watch, --loop and signals, each run as a
// user runs it over the virtual panel.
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
}  // namespace
}  // namespace usbpanel
