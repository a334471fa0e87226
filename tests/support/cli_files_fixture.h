// SPDX-License-Identifier: MIT
#pragma once
// usbpanel-cli forked with its output in files and its writes optionally capped, in a folder of its own:
// the fixture of the tests of the files the command line is given.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/test_pictures.h"

namespace usbpanel {

struct CliRun {
  int exitCode;  // 128 + the signal for a run that was killed, as a shell shows it
  std::string err;
};

using testing::readFile;

// Forks usbpanel-cli with its stdout and stderr in files of `capture` (stdout appended to what is
// there, as `>>` does); `fileSizeLimit` makes any write past that size fail, as a full disk would,
// without touching a real disk: ulimit -f, whose SIGXFSZ the program must not die of.
inline pid_t startCli(const std::vector<std::string>& arguments, const std::filesystem::path& capture, int index,
                      std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  const std::string out = (capture / ("out" + std::to_string(index))).string();
  const std::string err = (capture / ("err" + std::to_string(index))).string();
  std::vector<std::string> words{USBPANEL_CLI};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  if (fileSizeLimit) {
    const rlimit limit{*fileSizeLimit, *fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ::alarm(60);  // a run that hangs fails the test instead of stopping the suite
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

inline CliRun finishCli(pid_t pid, const std::filesystem::path& capture, int index) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {code, readFile(capture / ("err" + std::to_string(index)))};
}

class CliFilesTest : public ::testing::Test {
 protected:
  CliRun cli(const std::vector<std::string>& arguments, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    return finishCli(startCli(arguments, capture.path(""), 0, fileSizeLimit), capture.path(""), 0);
  }
  std::string picture(const std::string& name = "p.bmp") {
    testing::writeBmp(dir.path(name), testing::patternBitmap(300, 200));
    return dir.path(name).string();
  }
  std::set<std::string> namesInDir() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  testing::TempDir dir;
  testing::TempDir capture;
  struct stat info_ {};
};

}  // namespace usbpanel
