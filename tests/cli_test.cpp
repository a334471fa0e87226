// SPDX-License-Identifier: MIT
// usbpanel-cli as a user runs it: its bytes, its exit codes and its link over the virtual panel.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "picture/frame_encoder.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

// The result of one finished run. Standard error is not kept, so tests using this judge a run by
// its exit code, its standard output and the files it wrote.
struct CliRun {
  int exitCode;
  std::string out;
};

// The arguments pass through a shell, which splits them at spaces and expands special characters,
// so paths and values must contain neither.
CliRun cli(const std::string& arguments) {
  const std::string command = std::string(USBPANEL_CLI) + " " + arguments + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[65536];
  // Reads to end of file before pclose, so a frame larger than the pipe can hold does not stall
  // the command. Appending by count keeps the zero bytes a frame is full of.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // The status is the shell's, which hands on the command's exit code. Anything but a normal exit
  // becomes -1, which equals no code a test expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

class CliTest : public ::testing::Test {
 protected:
  // Writes the pattern picture and returns its path. A second call with the same name replaces the
  // first picture, so a test that needs two at once must name them apart.
  std::string picture(int width, int height, const std::string& name = "p.bmp") {
    testing::writeBmp(dir.path(name), testing::patternBitmap(width, height));
    return dir.path(name).string();
  }
  testing::TempDir dir;
};

TEST_F(CliTest, EncodeGivesTheWorkedExampleByteForByte) {
  const CliRun run = cli("encode --x 10 --y 20 --brightness 128 --contrast 128 --saturation 128 " + picture(100, 50) + " -");
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.out.size(), 64u + 10000u);
  // Two-byte fields go low byte first: 0A 00 is x 10, 14 00 is y 20, 64 00 is width 100 and 32 00
  // is height 50. The three 80s are the settings of 128.
  const unsigned char front[] = {0x02, 0x00, 0x00, 0x80, 0x80, 0x80, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x64, 0x00,
                                 0x32, 0x00, 0x9D, 0x00};
  for (std::size_t i = 0; i < 64; ++i) {
    // The array covers the first 18 bytes; the other 46 of the command must be zero.
    EXPECT_EQ(static_cast<unsigned char>(run.out[i]), i < sizeof front ? front[i] : 0) << i;
  }
  const Bitmap source = testing::patternBitmap(100, 50);
  // 100 x 50 pixels at two bytes each make 10000 bytes, so the bottom-right pixel lies at offsets
  // 9998 and 9999 after the command, low byte first.
  const std::uint16_t last = encodePixel(source.pixel(99, 49));
  EXPECT_EQ(static_cast<unsigned char>(run.out[64 + 9998]), last & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(run.out[64 + 9999]), last >> 8);
}

// The frame's word at canvas column x, row y (after the 64-byte command).
std::uint16_t wordAt(const std::string& out, int width, int x, int y) {
  // In a frame 50 wide, column 49 of row 99 is at 64 + 2 * (99 * 50 + 49) = 10062. The index is
  // not checked, so callers should assert the frame's size first.
  const std::size_t at = 64 + 2 * (static_cast<std::size_t>(y) * width + x);
  // The casts stop a byte of 0x80 or more from being sign-extended where char is signed, which
  // would spoil the other half of the word.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(out[at]) | static_cast<unsigned char>(out[at + 1]) << 8);
}

TEST_F(CliTest, FitAndRotateDefaultsAreTodaysBytes) {
  // Landscape and portrait, larger and smaller than the 800 x 480 panel; 481 x 801 is one pixel
  // too large each way for an upright 480 x 800.
  for (const auto& [w, h] : {std::pair{900, 500}, {200, 600}, {300, 200}, {481, 801}}) {
    const std::string path = picture(w, h);
    const CliRun plain = cli("encode " + path + " -");
    const CliRun spelt = cli("encode --fit stretch --rotate auto --background 000000 " + path + " -");
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_EQ(spelt.out, plain.out) << w << "x" << h;
  }
}

TEST_F(CliTest, FitAndRotateReachTheFrame) {
  const Bitmap source = testing::patternBitmap(100, 50);
  // This stays in p.bmp until the send near the end of the test, which is why the later pictures
  // get names of their own.
  const std::string small = picture(100, 50);
  // Turned clockwise: the top-left word is the source's bottom-left pixel; half a turn, its bottom-right.
  const CliRun quarter = cli("encode --rotate 90 " + small + " -");
  ASSERT_EQ(quarter.exitCode, 0);
  ASSERT_EQ(quarter.out.size(), 64u + 10000u);
  EXPECT_EQ(quarter.out[2], 1);                     // rotated flag
  EXPECT_EQ(static_cast<unsigned char>(quarter.out[12]), 50);  // width
  EXPECT_EQ(static_cast<unsigned char>(quarter.out[14]), 100);  // height
  EXPECT_EQ(wordAt(quarter.out, 50, 0, 0), encodePixel(source.pixel(0, 49)));
  // A clockwise turn moves source pixel (x, y) to (49 - y, x), so the top-right (99, 0) ends up at
  // (49, 99), the frame's last word.
  EXPECT_EQ(wordAt(quarter.out, 50, 49, 99), encodePixel(source.pixel(99, 0)));
  const CliRun half = cli("encode --rotate 180 " + small + " -");
  // Half a turn keeps the 100 x 50 shape, so the flag stays clear although the pixels moved.
  EXPECT_EQ(half.out[2], 0);
  EXPECT_EQ(wordAt(half.out, 100, 0, 0), encodePixel(source.pixel(99, 49)));
  // A portrait kept as it is: not turned, and small, so drawn at its own size.
  const CliRun kept = cli("encode --rotate 0 " + picture(50, 100, "tall.bmp") + " -");
  EXPECT_EQ(kept.out[2], 0);
  EXPECT_EQ(static_cast<unsigned char>(kept.out[12]), 50);

  // Contain: 1000 x 300 is drawn 800 x 240 between bars of 120 rows above and below.
  const CliRun contain = cli("encode --fit contain --background 102030 " + picture(1000, 300, "wide.bmp") + " -");
  ASSERT_EQ(contain.exitCode, 0);
  ASSERT_EQ(contain.out.size(), 64u + 768000u);
  const std::uint16_t bar = encodePixel(Rgb{0x10, 0x20, 0x30});
  // Scaled by 0.8 the picture takes rows 120 to 359. These are the first and last row of each bar,
  // so a bar that is one row short fails here.
  for (const int y : {0, 119, 360, 479}) EXPECT_EQ(wordAt(contain.out, 800, 400, y), bar) << y;
  const Bitmap wide = testing::patternBitmap(1000, 300);
  EXPECT_NE(wordAt(contain.out, 800, 0, 120), bar);
  // Cover: the centre 500 x 300 of it fills the panel, so its left column is source column 250 enlarged.
  const CliRun cover = cli("encode --fit cover " + dir.path("wide.bmp").string() + " -");
  ASSERT_EQ(cover.exitCode, 0);
  // Filling 800 x 480 from 300 rows scales by 1.6 and uses 800 / 1.6 = 500 columns; centred in
  // 1000, they start at 250.
  EXPECT_EQ(wordAt(cover.out, 800, 0, 0), encodePixel(wide.pixel(250, 0)));

  EXPECT_EQ(cli("send --virtual --fit cover --rotate 270 --no-exif " + small).exitCode, 0);
  EXPECT_EQ(cli("encode --fit bogus " + small + " -").exitCode, 2);
  EXPECT_EQ(cli("encode --rotate 45 " + small + " -").exitCode, 2);
  // Five hex digits where a colour takes six.
  EXPECT_EQ(cli("encode --background 12345 " + small + " -").exitCode, 2);
}

// The entries of a help text above its footer: its positionals and options, each line "  NAME ...".
std::vector<std::string> helpEntries(const std::string& help) {
  std::vector<std::string> entries;
  // Without the footer, find gives npos and the whole text is searched.
  std::istringstream lines(help.substr(0, help.find("\nExit codes:")));
  for (std::string line; std::getline(lines, line);) {
    // Exactly two leading spaces mark an entry; deeper indents are wrapped descriptions. The size
    // test comes first because line[2] is read after it.
    if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      entries.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return entries;
}

// A command's options are there however its help is asked for: after its name, before it, or as -h.
TEST(CliHelp, EveryCommandListsItsOwnOptionsWhereverItsNameStands) {
  const CliRun top = cli("--help");
  ASSERT_EQ(top.exitCode, 0);
  const std::size_t listed = top.out.find("Subcommands:\n");
  ASSERT_NE(listed, std::string::npos) << top.out;
  std::vector<std::string> commands;
  // 13 is the length of the heading with its newline. The names come from the help itself, up to
  // the first blank line, so a new subcommand is tested without a change here.
  std::istringstream lines(top.out.substr(listed + 13));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(commands.empty()) << top.out;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const CliRun after = cli(command + " --help");
    EXPECT_EQ(after.exitCode, 0);
    const std::vector<std::string> entries = helpEntries(after.out);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const std::string& e) { return e != "-h,--help"; }))
        << "no option of its own:\n" << after.out;
    EXPECT_EQ(cli("--help " + command).out, after.out);
    EXPECT_EQ(cli(command + " -h").out, after.out);
  }
}

TEST_F(CliTest, ExitCodesSayWhatWentWrong) {
  std::ofstream(dir.path("bad.jpg")) << "not a jpeg";
  std::ofstream(dir.path("notes.txt")) << "not a picture";
  std::filesystem::create_directory(dir.path("folder"));
  // The whole table is built, and its pictures written, before the first run. Rows can share p.bmp
  // because they all ask for 10 x 10; the 900 x 500 picture needs its own name.
  struct Case {
    std::string arguments;
    int exitCode;
  } cases[] = {
      {"encode " + picture(10, 10) + " " + dir.path("out.bin").string(), 0},
      {"encode " + dir.path("notes.txt").string() + " -", 2},                // no picture, whatever its name
      {"encode " + dir.path("bad.jpg").string() + " -", 1},                  // cannot be decoded
      {"encode " + dir.path("missing.bmp").string() + " -", 1},              // cannot be read
      {"encode --x 3 " + picture(900, 500, "big.bmp") + " -", 2},            // stretched: arrows disabled
      {"encode --brightness 256 " + picture(10, 10) + " -", 2},              // out of range
      {"frobnicate", 2},
      {"encode " + picture(10, 10) + " /nonexistent-dir/out.bin", 1},        // a failed write
      {"encode " + picture(10, 10) + " " + dir.path("folder").string(), 2},  // a target never written
  };
  for (const Case& c : cases) EXPECT_EQ(cli(c.arguments).exitCode, c.exitCode) << c.arguments;
}

TEST_F(CliTest, SendOverTheVirtualPanelPutsThePictureOnIt) {
  const std::string transcript = dir.path("t.jsonl").string();
  const std::string snapshot = dir.path("s.png").string();
  const CliRun run = cli("send --virtual --x 5 " + picture(300, 200) + " --transcript " + transcript + " --snapshot " + snapshot);
  ASSERT_EQ(run.exitCode, 0);
  std::istringstream lines(readFile(transcript));
  std::vector<nlohmann::json> transfers;
  for (std::string line; std::getline(lines, line);) transfers.push_back(nlohmann::json::parse(line));
  std::vector<int> outs;
  for (const auto& t : transfers)
    if (t["dir"] == "out") outs.push_back(t["len"]);
  // 300 x 200 pixels are 120000 bytes: seven chunks of 16384 make 114688 and leave 5312. The 64
  // before them is the picture command.
  EXPECT_EQ(outs, (std::vector<int>{1, 64, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 5312}));
  // The index counts transfers in both directions, so the command, second in outs, is third here.
  // 24 hex digits are 12 bytes; x is in bytes 8 and 9, low byte first.
  EXPECT_EQ(transfers[2]["head"].get<std::string>().substr(0, 24), "020000000000000005000000");  // X 5
  EXPECT_GT(std::filesystem::file_size(snapshot), 1000u);
}

TEST_F(CliTest, SetAndStatusTalkToTheVirtualPanel) {
  const CliRun set = cli("set --virtual --brightness 7 --saturation 200");
  ASSERT_EQ(set.exitCode, 0);
  // All three settings are printed, including contrast, which the command line did not name.
  EXPECT_EQ(set.out, "brightness 7\ncontrast 0\nsaturation 200\n");
  const CliRun status = cli("status --virtual");
  ASSERT_EQ(status.exitCode, 0);
  EXPECT_EQ(status.out, "brightness 0\ncontrast 0\nsaturation 0\n");  // a new virtual panel each run
}

}  // namespace
}  // namespace usbpanel
