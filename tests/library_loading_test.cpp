// SPDX-License-Identifier: MIT
// Libraries opened on first use: what a run says when one cannot be loaded or lacks a function, and
// that a run which never needs libusb starts and works whatever libusb there is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/shared_object.h"
#include "support/cli_process.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using testing::CliResult;
using testing::runCli;
using testing::TempDir;

std::string failureOf(const char* soname, const char* function) {
  try {
    const SharedObject object(soname, "Testing");
    if (function != nullptr) object.function<void (*)()>(function);
  } catch (const Error& error) {
    return error.what();
  }
  return {};
}

TEST(SharedObject, SaysWhichLibraryOrFunctionIsMissingAndForWhat) {
  const std::string absent = failureOf("libusbpanel-absent.so.7", nullptr);
  EXPECT_NE(absent.find("Testing needs libusbpanel-absent.so.7, which could not be loaded ("), std::string::npos)
      << absent;
  EXPECT_NE(absent.find("cannot open shared object file"), std::string::npos) << "the loader's reason: " << absent;
  const std::string lacking = failureOf("libc.so.6", "usbpanel_no_such_function");
  EXPECT_NE(lacking.find("Testing needs libc.so.6 with the function usbpanel_no_such_function, which it lacks"),
            std::string::npos)
      << lacking;
}

TEST(SharedObject, GivesTheFunctionItNames) {
  const SharedObject object("libc.so.6", "Testing");
  const auto length = object.function<std::size_t (*)(const char*)>("strlen");
  EXPECT_EQ(length("panel"), 5u);
}

// libusb-1.0.so.0 as LD_LIBRARY_PATH finds it first, for the programs this test starts.
class BrokenLibusb : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string kind = GetParam();
    if (kind == "not a library") {
      folder_ = dir_.path("garbage");
      std::filesystem::create_directory(folder_);
      std::ofstream(folder_ / "libusb-1.0.so.0") << "not a shared library\n";
    } else {
      folder_ = USBPANEL_LACKING_LIBUSB_DIR;
    }
    const char* old = std::getenv("LD_LIBRARY_PATH");
    if (old != nullptr) old_ = old;
    ::setenv("LD_LIBRARY_PATH", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (old_) {
      ::setenv("LD_LIBRARY_PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("LD_LIBRARY_PATH");
    }
  }

  TempDir dir_;
  std::filesystem::path folder_;
  std::optional<std::string> old_;
};

TEST_P(BrokenLibusb, EveryCommandOnTheBusSaysWhatIsMissingAndFindsNoPanel) {
  const std::filesystem::path picture = dir_.path("p.bmp");
  testing::writeBmp(picture, testing::patternBitmap(800, 480));
  const std::string reason = std::string(GetParam()) == "not a library" ? "file too short" : "lacks";
  const std::vector<std::vector<std::string>> commands = {
      {"status"}, {"list"}, {"set", "--brightness", "9"}, {"send", picture.string()}};
  for (const auto& arguments : commands) {
    const CliResult run = runCli(USBPANEL_CLI, arguments);
    EXPECT_EQ(run.exitCode, 3) << arguments[0] << ": " << run.err;
    EXPECT_NE(run.err.find("usbpanel-cli: USB access needs libusb-1.0.so.0"), std::string::npos)
        << arguments[0] << ": " << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << arguments[0] << ": " << run.err;
  }
}

// The loader would refuse to start a program that needed this libusb at start.
TEST_P(BrokenLibusb, ARunOffTheBusNeverLoadsIt) {
  const CliResult version = runCli(USBPANEL_CLI, {"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out.rfind("usbpanel-cli ", 0), 0u) << version.out;

  const std::filesystem::path picture = dir_.path("p.bmp");
  testing::writeBmp(picture, testing::patternBitmap(800, 480));
  const std::filesystem::path shown = dir_.path("shown.png");
  const CliResult sent = runCli(USBPANEL_CLI, {"send", "--virtual", "--snapshot", shown.string(), picture.string()});
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_TRUE(std::filesystem::file_size(shown) > 0) << "the virtual panel's picture";
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenLibusb, ::testing::Values("not a library", "without its functions"),
                         [](const auto& info) { return std::string(info.param).find("not") == 0 ? "NotALibrary"
                                                                                                  : "WithoutItsFunctions"; });

}  // namespace
}  // namespace usbpanel
