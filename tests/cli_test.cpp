// usbpanel-cli as a user runs it: its bytes, its exit codes and its link over the virtual panel.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "picture/frame_encoder.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

struct CliRun {
  int exitCode;
  std::string out;
};

CliRun cli(const std::string& arguments) {
  const std::string command = std::string(USBPANEL_CLI) + " " + arguments + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

class CliTest : public ::testing::Test {
 protected:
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
  const unsigned char front[] = {0x02, 0x00, 0x00, 0x80, 0x80, 0x80, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x64, 0x00,
                                 0x32, 0x00, 0x9D, 0x00};
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(run.out[i]), i < sizeof front ? front[i] : 0) << i;
  }
  const Bitmap source = testing::patternBitmap(100, 50);
  const std::uint16_t last = encodePixel(source.pixel(99, 49));
  EXPECT_EQ(static_cast<unsigned char>(run.out[64 + 9998]), last & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(run.out[64 + 9999]), last >> 8);
}

TEST_F(CliTest, ExitCodesSayWhatWentWrong) {
  std::ofstream(dir.path("bad.jpg")) << "not a jpeg";
  struct Case {
    std::string arguments;
    int exitCode;
  } cases[] = {
      {"encode " + picture(10, 10) + " " + dir.path("out.bin").string(), 0},
      {"encode " + dir.path("photo.jpeg").string() + " -", 2},               // refused name
      {"encode " + dir.path("bad.jpg").string() + " -", 1},                  // cannot be decoded
      {"encode " + dir.path("missing.bmp").string() + " -", 1},              // cannot be read
      {"encode --x 3 " + picture(900, 500, "big.bmp") + " -", 2},            // stretched: arrows disabled
      {"encode --brightness 256 " + picture(10, 10) + " -", 2},              // out of range
      {"frobnicate", 2},
      {"encode " + picture(10, 10) + " /nonexistent-dir/out.bin", 2},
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
  EXPECT_EQ(outs, (std::vector<int>{1, 64, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 5312}));
  EXPECT_EQ(transfers[2]["head"].get<std::string>().substr(0, 24), "020000000000000005000000");  // X 5
  EXPECT_GT(std::filesystem::file_size(snapshot), 1000u);
}

TEST_F(CliTest, SetAndStatusTalkToTheVirtualPanel) {
  const CliRun set = cli("set --virtual --brightness 7 --saturation 200");
  ASSERT_EQ(set.exitCode, 0);
  EXPECT_EQ(set.out, "brightness 7\ncontrast 0\nsaturation 200\n");
  const CliRun status = cli("status --virtual");
  ASSERT_EQ(status.exitCode, 0);
  EXPECT_EQ(status.out, "brightness 0\ncontrast 0\nsaturation 0\n");  // a new virtual panel each run
}

}  // namespace
}  // namespace usbpanel
