// SPDX-License-Identifier: MIT
// usbpanel-cli's choice of panel: --device PORT, serial:S or N on a virtual bus of two panels, and list
// with the serial number beside the port.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/cli_process.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using testing::CliResult;
using testing::runCli;
using testing::TempDir;

// A file that is missing or can't be opened gives an empty string rather than an error, because
// the iterator over a failed stream is at its end from the start. Callers have to tell that case
// apart themselves.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CliDevice, TheChosenPanelShowsThePicture) {
  TempDir dir;
  const std::filesystem::path picture = dir.path("p.bmp");
  testing::writeBmp(picture, testing::patternBitmap(800, 480));
  const std::filesystem::path alone = dir.path("alone.png");
  ASSERT_EQ(runCli(USBPANEL_CLI, {"send", "--virtual", "--snapshot", alone.string(), picture.string()}).exitCode, 0);
  const std::string expected = readFile(alone);
  // Without this check, a missing reference would read as empty and match an equally missing
  // snapshot in the loop below.
  ASSERT_FALSE(expected.empty());

  // The snapshot is of the panel --device names: it shows the picture only if the link went there.
  for (const char* device : {"2", "1-2", "serial:VP0002", "1", "serial:VP0001", "1-1"}) {
    // Both panels are named by number, port and serial: "2", "1-2" and "serial:VP0002" all mean
    // the second panel, as the list test below shows.
    const std::filesystem::path shown = dir.path("shown.png");
    const CliResult run = runCli(USBPANEL_CLI, {"send", "--virtual", "--virtual-panels", "2", "--device", device,
                                                "--snapshot", shown.string(), picture.string()});
    EXPECT_EQ(run.exitCode, 0) << device << ": " << run.err;
    EXPECT_EQ(readFile(shown), expected) << device;
    // The path is reused, so a run that wrote no snapshot would otherwise pass on the picture left
    // by the round before.
    std::filesystem::remove(shown);
  }
}

TEST(CliDevice, ADeviceNotThereOrMisspeltIsRefused) {
  TempDir dir;
  const std::filesystem::path picture = dir.path("p.bmp");
  testing::writeBmp(picture, testing::patternBitmap(40, 30));
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* words;
  };
  // A well-formed name that matches no panel expects exit code 3, such as "3" on a bus of two. A
  // command line that is wrong in itself expects 2, such as "0" when numbering starts at 1.
  const Case cases[] = {
      {{"send", "--virtual", "--virtual-panels", "2", "--device", "3", picture.string()}, 3, "No panel"},
      {{"status", "--virtual", "--device", "serial:VP0002"}, 3, "No panel"},
      {{"set", "--virtual", "--device", "2-1", "--brightness", "1"}, 3, "No panel"},
      {{"status", "--virtual", "--device", "serial:"}, 2, "--device: serial: needs the serial number"},
      {{"status", "--virtual", "--device", "0"}, 2, "numbered from 1"},
      {{"status", "--virtual-panels", "2"}, 2, "--virtual-panels needs --virtual"},
  };
  for (const Case& c : cases) {
    const CliResult run = runCli(USBPANEL_CLI, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[3] << ": " << run.err;
    // Only a fragment of the message is looked for, so the wording around it may change freely.
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
  }
}

TEST(CliDevice, ListShowsEachPanelsSerialBesideItsPort) {
  const CliResult text = runCli(USBPANEL_CLI, {"list", "--virtual", "--virtual-panels", "2"});
  EXPECT_EQ(text.exitCode, 0);
  // The whole text is compared, so any change to the list format, even spacing, has to be made
  // here too.
  EXPECT_EQ(text.out,
            "Panel 1: bus 001 port 1-1 serial VP0001 address 001, high speed (480 Mbit/s)\n  endpoints: 0x00 0x81 0x02\n"
            "Panel 2: bus 001 port 1-2 serial VP0002 address 002, high speed (480 Mbit/s)\n  endpoints: 0x00 0x81 0x02\n");
  const CliResult json = runCli(USBPANEL_CLI, {"list", "--virtual", "--virtual-panels", "2", "--json"});
  ASSERT_EQ(json.exitCode, 0);
  const nlohmann::json panels = nlohmann::json::parse(json.out)["panels"];
  // This has to stop the test, since indexing a const JSON array past its end is undefined
  // behaviour.
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0]["serial"], "VP0001");
  EXPECT_EQ(panels[1]["serial"], "VP0002");
  EXPECT_EQ(panels[1]["port"], "1-2");
}

}  // namespace
}  // namespace usbpanel
