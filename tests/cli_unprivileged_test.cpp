// SPDX-License-Identifier: MIT
// usbpanel-cli as a normal user, dropped from root with setpriv, against an emulated panel that it
// may not open: the node not writable for it, or the interface held by another of its programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_pictures.h"
#include "usb_emulation/umockdev_preload.h"
#include "usb_emulation/usb_descriptors.h"
#include "usb_emulation/usb_testbed.h"

namespace usbpanel {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__)
constexpr bool kTsanBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kTsanBuild = true;
#else
constexpr bool kTsanBuild = false;
#endif
#else
constexpr bool kTsanBuild = false;
#endif

constexpr uid_t kUser = 65534;  // nobody
constexpr gid_t kGroup = 65534;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The preload must reach the testbed's sockets as that user, and its netlink emulation makes a
// socket file in the testbed's root, which umockdev creates 0700 for root.
void openTestbedTo(const fs::path& root) {
  fs::permissions(root, fs::perms::all);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) continue;
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all);
    if (entry.is_socket()) fs::permissions(entry.path(), fs::perms::all);
  }
}

class CliAsUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kTsanBuild) {
      // What it tests runs on one thread; the test's own side would only show that.
      GTEST_SKIP() << "ThreadSanitizer cannot follow the hand-overs between umockdev's thread and this one "
                      "when another process drives the emulated device";
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to drop to an unprivileged user with setpriv";
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    dir_ = fs::temp_directory_path() / ("usbpanel-cli-user-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    testing::writeBmp(dir_ / "p.bmp", testing::patternBitmap(8, 8));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  testing::EmulatedUsbDevice& addPanel(int claimErrno) {
    testing::EmulatedUsbOptions options;
    options.descriptors = testing::panelDescriptors();
    options.claimErrno = claimErrno;
    testing::EmulatedUsbDevice& panel = testbed_.addDevice(std::move(options));
    openTestbedTo(std::getenv("UMOCKDEV_DIR"));
    return panel;
  }

  // The pty behind the emulated node, as the user would find it: readable and writable or not.
  static void nodeModeFor(const testing::EmulatedUsbDevice& panel, fs::perms mode) {
    const fs::path node = fs::path(std::getenv("UMOCKDEV_DIR")) / panel.devnode().substr(1);
    fs::permissions(fs::canonical(node), mode);
  }

  // usbpanel-cli ARGUMENTS as the user, under the preload, seeing the testbed.
  CliRun cliAsUser(const std::vector<std::string>& arguments) {
    const fs::path out = dir_ / "out", err = dir_ / "err";
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> command = {"setpriv", "--reuid=" + std::to_string(kUser),
                                        "--regid=" + std::to_string(kGroup), "--clear-groups", "--", USBPANEL_CLI};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(outFd, STDOUT_FILENO);
      ::dup2(errFd, STDERR_FILENO);
      ::setenv("LD_PRELOAD", testing::umockdevPreloadLibrary(), 1);
      // The preload comes before the sanitizer runtime in a sanitized build.
      ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      ::execvp("setpriv", argv.data());
      ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    CliRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
  }

  testing::UsbTestbed testbed_;
  fs::path dir_;
};

TEST_F(CliAsUserTest, ANodeTheUserMayNotWriteIsDiagnosedWithTheUdevRuleAndExit4) {
  testing::EmulatedUsbDevice& panel = addPanel(0);
  nodeModeFor(panel, fs::perms::owner_read | fs::perms::owner_write);
  for (const char* command : {"list", "status", "set", "send"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments = {command};
    if (std::string(command) == "set") arguments.push_back("--brightness=5");
    if (std::string(command) == "send") arguments.push_back((dir_ / "p.bmp").string());
    const CliRun run = cliAsUser(arguments);
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.exitCode, 4) << said;
    EXPECT_NE(said.find("may not write /dev/bus/usb/001/002"), std::string::npos) << said;
    EXPECT_NE(said.find("70-usbpanel.rules"), std::string::npos) << said;
    EXPECT_NE(said.find("plugdev"), std::string::npos) << said;
    EXPECT_EQ(said.find("No panel"), std::string::npos) << said;
  }
  EXPECT_EQ(panel.claims(), 0) << "no run got as far as the interface";
}

TEST_F(CliAsUserTest, AnInterfaceHeldByAnotherProgramNamesItAndExit4) {
  testing::EmulatedUsbDevice& panel = addPanel(EBUSY);
  nodeModeFor(panel, fs::perms::all);
  // Another program of the same user with the node open.
  const fs::path node = fs::canonical(fs::path(std::getenv("UMOCKDEV_DIR")) / panel.devnode().substr(1));
  const pid_t holder = ::fork();
  if (holder == 0) {
    if (::open(node.c_str(), O_RDWR | O_NOCTTY) < 0) ::_exit(126);
    ::execlp("setpriv", "setpriv", ("--reuid=" + std::to_string(kUser)).c_str(),
             ("--regid=" + std::to_string(kGroup)).c_str(), "--clear-groups", "--", "sleep", "30",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(holder, 0);
  const fs::path comm = "/proc/" + std::to_string(holder) + "/comm";
  for (int wait = 0; wait < 500 && slurp(comm) != "sleep\n"; ++wait) ::usleep(10000);
  const std::string holderName = slurp(comm);

  std::vector<CliRun> runs;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"list"}, {"status"}, {"set", "--contrast=9"}, {"send", (dir_ / "p.bmp").string()}}) {
    runs.push_back(cliAsUser(arguments));
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(holderName, "sleep\n");

  const std::string named = "is in use by process 'sleep' (pid " + std::to_string(holder) + ")";
  for (const CliRun& run : runs) {
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.exitCode, 4) << said;
    EXPECT_NE(said.find(named), std::string::npos) << said;
    EXPECT_EQ(said.find("udev"), std::string::npos) << "no permission advice for a busy panel: " << said;
  }
  // Every run opened the node and asked for the interface in vain: list once, the others once a tick.
  EXPECT_EQ(panel.claims(), 1 + 3 * 4);
  EXPECT_EQ(panel.releases(), 0);
}

}  // namespace
}  // namespace usbpanel
