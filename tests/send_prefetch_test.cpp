// SPDX-License-Identifier: MIT
// send opens the next picture while the current one is on the wire, and still says everything in
// the order the pictures go out.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/test_jpegs.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string line(const char* what, const std::filesystem::path& file) {
  return std::string("usbpanel-cli: ") + what + " " + file.string() + "\n";
}

TEST(SendPrefetch, APictureOpenedAheadSaysItsWarningsAfterThePictureBeforeItWentOut) {
  testing::TempDir dir;
  const auto a = dir.path("a.bmp");
  const auto b = dir.path("b.bmp");
  const auto cut = dir.path("cut.jpg");
  testing::writeBmp(a, testing::patternBitmap(800, 480));
  testing::writeBmp(b, testing::patternBitmap(900, 500));
  Bytes jpeg = testing::makeJpeg({3, 2, 2, false}, 1600, 1200);
  jpeg.resize(jpeg.size() / 2);  // libjpeg warns, and the picture is sent as far as it goes
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));

  // Alone, the cut picture's send says its warnings and nothing else.
  const testing::CliResult alone = testing::runCli(USBPANEL_CLI, {"send", "--virtual", cut.string()});
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  ASSERT_NE(alone.err.find("JPEG warning #"), std::string::npos) << alone.err;

  // At full speed a frame takes far longer to go out than the cut picture takes to open, so that
  // what it says while opened ahead would come before the frame before it is done.
  const testing::CliResult run = testing::runCli(
      USBPANEL_CLI, {"send", "--virtual", "--virtual-speed", "full", a.string(), cut.string(), b.string(), a.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, line("sending", a) + line("sent", a) + alone.err + line("sending", cut) + line("sent", cut) +
                         line("sending", b) + line("sent", b) + line("sending", a) + line("sent", a));
}

}  // namespace
}  // namespace usbpanel
