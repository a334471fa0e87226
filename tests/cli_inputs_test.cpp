// SPDX-License-Identifier: MIT
// usbpanel-cli and what it is given or meets: inputs that are not pictures refused at once in words, and
// ends that come from outside (a kill, a reader that has gone).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_pictures.h"
#include "support/cli_files_fixture.h"

namespace usbpanel {
namespace {

namespace fs = std::filesystem;

// ---- Inputs that are not pictures, and the words for what went wrong -------------------------------

TEST_F(CliFilesTest, AFifoNamedAsAPictureIsRefusedAtOnce) {
  for (const char* name : {"x.jpg", "x.bmp"}) {
    ASSERT_EQ(::mkfifo(dir.path(name).c_str(), 0644), 0);
    const CliRun run = cli({"encode", dir.path(name).string(), dir.path("out.bin").string()});
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_EQ(run.err,
              "usbpanel-cli: Cannot open picture file '" + dir.path(name).string() + "': it is not a regular file\n");
    EXPECT_FALSE(fs::exists(dir.path("out.bin")));
  }
}

TEST_F(CliFilesTest, SaysWhatIsWrongInWords) {
  std::ofstream(dir.path("text.jpg")) << "not a jpeg";
  // A JPEG of the pattern, cut in half: libjpeg fills in what is missing and warns.
  const std::string source = picture();
  const std::string whole = dir.path("whole.jpg").string();
  ASSERT_EQ(std::system(("cjpeg -quality 90 " + source + " > " + whole).c_str()), 0) << "cjpeg is in scripts/setup";
  const std::string jpeg = readFile(whole);
  std::ofstream(dir.path("cut.jpg"), std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);

  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"encode", dir.path("text.jpg").string(), "-"},
       1,
       "usbpanel-cli: JPEG error #53: Not a JPEG file: starts with 0x6e 0x6f\n"},
      {{"encode", dir.path("cut.jpg").string(), dir.path("cut.bin").string()},
       0,
       "usbpanel-cli: JPEG warning #120: Premature end of JPEG file\n"
       "usbpanel-cli: JPEG warning #117: Corrupt JPEG data: premature end of data segment\n"},
      {{"encode", whole, dir.path("whole.bin").string()}, 0, ""},
      {{"frobnicate", "x.jpg"}, 2, "usbpanel-cli: unknown command 'frobnicate'. Run with --help for the commands.\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = cli(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[1];
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(fs::file_size(dir.path("cut.bin")), 64u + 300u * 200u * 2u) << "what was decoded is still sent";
}

// The window's name rule is not the command line's: the same picture as a BMP named .jpg, a PNG
// named .bin, a JPEG named .jpeg gives the panel the same frame as under its usual name.
TEST_F(CliFilesTest, PicturesAreToldByWhatTheyHoldWhateverTheirNames) {
  const Bitmap source = testing::patternBitmap(300, 200);
  testing::writeBmp(dir.path("p.bmp"), source);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 300;
  image.height = 200;
  image.format = PNG_FORMAT_RGB;
  ASSERT_NE(png_image_write_to_file(&image, dir.path("p.bin").c_str(), 0, source.row(0), 0, nullptr), 0);
  ASSERT_EQ(std::system(("cjpeg " + dir.path("p.bmp").string() + " > " + dir.path("p.jpg").string()).c_str()), 0);
  fs::copy_file(dir.path("p.bmp"), dir.path("bmp.jpg"));
  fs::copy_file(dir.path("p.jpg"), dir.path("photo.jpeg"));
  const auto encoded = [&](const std::string& name) {
    const fs::path out = capture.path(name + ".out");
    const CliRun run = cli({"encode", dir.path(name).string(), out.string()});
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
    return readFile(out);
  };
  const std::string bmp = encoded("p.bmp");
  ASSERT_EQ(bmp.size(), 64u + 300u * 200u * 2u);
  EXPECT_EQ(encoded("bmp.jpg"), bmp);
  EXPECT_EQ(encoded("p.bin"), bmp) << "the PNG holds the same pixels";
  EXPECT_EQ(encoded("photo.jpeg"), encoded("p.jpg"));
}

// ---- Ends that come from outside: a kill, a reader that has gone ---------------------------------

// The transcript's file is open for the whole send, the encode's for its last moments: killed at
// any moment, neither leaves a temporary, and what is there is whole. The folder is looked at once
// every process of the program has let go of its descriptors (the end of `held`), not merely once
// the one killed is gone.
TEST_F(CliFilesTest, KilledAtAnyMomentLeavesNoStrayFile) {
  testing::writeBmp(dir.path("big.bmp"), testing::patternBitmap(2000, 1200));
  const std::string input = dir.path("big.bmp").string();
  const std::set<std::string> allowed{"big.bmp", "out.bin", "t.jsonl", "s.png"};
  std::mt19937 random(15);  // the same moments on every run
  for (int round = 0; round < 20; ++round) {
    const bool encode = round % 2 == 0;
    const std::vector<std::string> arguments =
        encode ? std::vector<std::string>{"encode", input, dir.path("out.bin").string()}
               : std::vector<std::string>{"send", "--virtual", "--virtual-speed", "full", "--transcript",
                                          dir.path("t.jsonl").string(), "--snapshot", dir.path("s.png").string(),
                                          input};
    int held[2];
    ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
    ::fcntl(held[1], F_SETFD, 0);  // the program and whatever it starts hold this end
    const pid_t pid = startCli(arguments, capture.path(""), 0);
    ::close(held[1]);
    // The moment of the kill, not a wait: any moment will do, and these differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, encode ? 80 : 700)(random)));
    ::kill(pid, SIGKILL);
    finishCli(pid, capture.path(""), 0);
    char byte = 0;
    ssize_t got = 0;
    do got = ::read(held[0], &byte, 1);
    while (got > 0 || (got < 0 && errno == EINTR));
    ::close(held[0]);
    for (const std::string& name : namesInDir()) EXPECT_TRUE(allowed.count(name) == 1) << "round " << round << ": " << name;
    if (fs::exists(dir.path("out.bin"))) {
      EXPECT_EQ(fs::file_size(dir.path("out.bin")), 64u + 800u * 480u * 2u);
    }
  }
}

// Forks usbpanel-cli with its stdout and stderr on the descriptors given.
int runWith(const std::vector<std::string>& arguments, int out, int err) {
  std::vector<std::string> words{USBPANEL_CLI};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::alarm(60);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// `… 2>&1 | head -c1`: the notices stop, the sending does not; `encode … - | head -c1`: one line.
TEST_F(CliFilesTest, AReaderThatHasGoneEndsTheWritingNotTheProgram) {
  const std::string a = picture("a.bmp");
  const std::string b = picture("b.bmp");
  const fs::path transcript = dir.path("t.jsonl");
  int gone[2];
  ASSERT_EQ(::pipe(gone), 0);
  ::close(gone[0]);
  const int errFile = ::open(capture.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  EXPECT_EQ(runWith({"send", "--virtual", a, b, "--transcript", transcript.string()}, errFile, gone[1]), 0);
  std::ifstream lines(transcript);
  int outs = 0;
  for (std::string line; std::getline(lines, line);) outs += line.find("\"dir\":\"out\",\"len\":64,") != std::string::npos;
  EXPECT_EQ(outs, 2) << "both pictures went out";

  EXPECT_EQ(runWith({"encode", a, "-"}, gone[1], errFile), 1);
  EXPECT_EQ(readFile(capture.path("err")), "usbpanel-cli: Cannot write '-': Broken pipe\n");
  ::close(gone[1]);
  ::close(errFile);
}

}  // namespace
}  // namespace usbpanel
