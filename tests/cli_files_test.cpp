// SPDX-License-Identifier: MIT
// usbpanel-cli and the files it writes: outputs written whole or not at all, targets that are not
// files left alone, and the virtual panel's transcript and snapshot.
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

// ---- Every output ------------------------------------------------------------------------------------

struct OutputKind {
  const char* name;
  std::vector<std::string> (*command)(const std::string& picture, const std::string& target);
  const char* named;     // how the message names the file
  const char* starts;    // the first bytes of a good file
};

void PrintTo(const OutputKind& kind, std::ostream* os) { *os << kind.name; }

const OutputKind kOutputs[] = {
    {"Encode", [](const std::string& p, const std::string& t) { return std::vector<std::string>{"encode", p, t}; },
     "", "\x02"},
    {"Sample", [](const std::string&, const std::string& t) { return std::vector<std::string>{"sample", t}; }, "",
     "BM"},
    {"Snapshot",
     [](const std::string& p, const std::string& t) {
       return std::vector<std::string>{"send", "--virtual", "--snapshot", t, p};
     },
     "the snapshot ", "\x89PNG"},
    {"Transcript",
     [](const std::string& p, const std::string& t) {
       return std::vector<std::string>{"send", "--virtual", "--transcript", t, p};
     },
     "the transcript ", "{\"t_ms\":"},
};

class CliOutput : public CliFilesTest, public ::testing::WithParamInterface<OutputKind> {
 protected:
  std::string refusal(const fs::path& target, const std::string& reason) const {
    return "usbpanel-cli: Cannot write " + std::string(GetParam().named) + "'" + target.string() + "': " + reason +
           "\n";
  }
};

TEST_P(CliOutput, ReplacesTheOldFileWholeKeepingItsPermissionsAndLinks) {
  const OutputKind& kind = GetParam();
  const std::string input = picture();
  const fs::path target = dir.path("out");
  std::ofstream(target) << "old content";
  fs::permissions(target, fs::perms(0640));

  ASSERT_EQ(cli(kind.command(input, target.string())).exitCode, 0);
  EXPECT_EQ(readFile(target).rfind(kind.starts, 0), 0u);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_EQ(namesInDir(), (std::set<std::string>{"p.bmp", "out"})) << "no temporary is left";

  // Through a symbolic link the file it names is replaced, and the link stays.
  testing::TempDir elsewhere;
  std::ofstream(elsewhere.path("real")) << "old content";
  fs::create_symlink(elsewhere.path("real"), dir.path("link"));
  ASSERT_EQ(cli(kind.command(input, dir.path("link").string())).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dir.path("link")));
  EXPECT_EQ(readFile(elsewhere.path("real")).rfind(kind.starts, 0), 0u);
}

TEST_P(CliOutput, AWriteThatFailsLeavesTheOldFileAsItWas) {
  const OutputKind& kind = GetParam();
  const std::string input = picture();
  const fs::path target = dir.path("out");
  std::ofstream(target) << "old content";

  // Every output is larger than this; the picture and the old file are already written.
  const CliRun run = cli(kind.command(input, target.string()), 1024);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(refusal(target, "File too large")), std::string::npos) << run.err;
  EXPECT_EQ(readFile(target), "old content");
  EXPECT_EQ(namesInDir(), (std::set<std::string>{"p.bmp", "out"})) << "no temporary is left";
}

TEST_P(CliOutput, AFolderOrSocketIsRefusedAndLeftAlone) {
  const OutputKind& kind = GetParam();
  const std::string input = picture();
  fs::create_directory(dir.path("folder"));
  std::ofstream(dir.path("folder") / "inside") << "kept";
  const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.path("socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const struct {
    const char* name;
    const char* reason;
  } targets[] = {{"folder", "it is a folder, not a file, and is left as it is"},
                 {"socket", "it is a socket, not a file, and is left as it is"}};
  for (const auto& t : targets) {
    const CliRun run = cli(kind.command(input, dir.path(t.name).string()));
    EXPECT_EQ(run.exitCode, 2) << t.name;
    EXPECT_EQ(run.err, refusal(dir.path(t.name), t.reason));
  }
  ::close(socketFd);
  EXPECT_EQ(readFile(dir.path("folder") / "inside"), "kept");
  EXPECT_TRUE(fs::is_socket(dir.path("socket")));
  EXPECT_EQ(namesInDir(), (std::set<std::string>{"p.bmp", "folder", "socket"}));

  // A node like a disk's, made here and never opened: refused by what it is.
  if (::geteuid() != 0) return;
  const fs::path disk = dir.path("disk");
  ASSERT_EQ(::mknod(disk.c_str(), S_IFBLK | 0600, ::makedev(7, 250)), 0);
  const CliRun run = cli(kind.command(input, disk.string()));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, refusal(disk, "it is a block device, not a file, and is left as it is"));
  EXPECT_TRUE(fs::is_block_file(disk));
}

// `encode x.jpg /dev/null` is how a decode is tried; a named pipe hands the bytes to its reader.
TEST_P(CliOutput, AFifoOrDeviceIsWrittenIntoAndLeftInPlace) {
  const OutputKind& kind = GetParam();
  const std::string input = picture();
  ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0644), 0);
  std::string read;
  std::thread reader([&] {
    std::ifstream fifo(dir.path("fifo"), std::ios::binary);
    read.assign(std::istreambuf_iterator<char>(fifo), {});
  });
  const CliRun run = cli(kind.command(input, dir.path("fifo").string()));
  // A writer of our own, so that the reader ends even when the program never opened the FIFO.
  ::close(::open(dir.path("fifo").c_str(), O_WRONLY | O_NONBLOCK));
  reader.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(read.rfind(kind.starts, 0), 0u);
  EXPECT_TRUE(fs::is_fifo(dir.path("fifo")));

  // Nodes like /dev/null and /dev/full, made here: the real ones are never put at risk.
  if (::geteuid() == 0) {
    const struct {
      const char* name;
      unsigned minor;
      int exitCode;
      std::string err;
    } devices[] = {{"null", 3, 0, ""}, {"full", 7, 1, refusal(dir.path("full"), "No space left on device")}};
    for (const auto& d : devices) {
      const fs::path node = dir.path(d.name);
      ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, d.minor)), 0) << d.name;
      const CliRun device = cli(kind.command(input, node.string()));
      EXPECT_EQ(device.exitCode, d.exitCode) << d.name;
      EXPECT_NE(device.err.find(d.err), std::string::npos) << device.err;
      struct stat info {};
      ASSERT_EQ(::stat(node.c_str(), &info), 0) << d.name << " was removed";
      EXPECT_TRUE(S_ISCHR(info.st_mode));
      EXPECT_EQ(info.st_rdev, ::makedev(1, d.minor));
    }
  }
  for (const auto& name : namesInDir()) EXPECT_NE(name.front(), '.') << "a temporary is left: " << name;
}

// `--transcript /dev/stdout >> cap.txt`: appended to what cap.txt held, into the same file.
TEST_P(CliOutput, TheDescriptorItWasGivenIsWrittenThroughNeverReplaced) {
  const OutputKind& kind = GetParam();
  const std::string input = picture();
  const fs::path out = capture.path("out0");
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    std::ofstream(out, std::ios::trunc) << "old\n";
    ASSERT_EQ(::stat(out.c_str(), &info_), 0);
    const ino_t before = info_.st_ino;
    const CliRun run = cli(kind.command(input, name));
    EXPECT_EQ(run.exitCode, 0) << name << run.err;
    const std::string written = readFile(out);
    EXPECT_EQ(written.rfind(std::string("old\n") + kind.starts, 0), 0u) << name;
    ASSERT_EQ(::stat(out.c_str(), &info_), 0);
    EXPECT_EQ(info_.st_ino, before) << name << " was replaced";
  }
  EXPECT_EQ(namesInDir(), (std::set<std::string>{"p.bmp"}));
}

// One rule for a link whether or not its file exists yet: the file is written where it leads.
TEST_P(CliOutput, ADanglingLinkIsWrittenThroughAsALiveOneIs) {
  const OutputKind& kind = GetParam();
  const std::string input = picture();
  testing::TempDir elsewhere;
  fs::create_symlink(elsewhere.path("new"), dir.path("link"));
  const CliRun run = cli(kind.command(input, dir.path("link").string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir.path("link")));
  EXPECT_EQ(readFile(elsewhere.path("new")).rfind(kind.starts, 0), 0u);
  EXPECT_EQ(namesInDir(), (std::set<std::string>{"p.bmp", "link"}));
}

// `encode a.bmp a.bmp` once replaced the picture with the panel stream.
TEST_P(CliOutput, AnOutputThatIsThePictureItselfIsRefused) {
  const OutputKind& kind = GetParam();
  if (kind.command("IN", "OUT") == kind.command("", "OUT")) GTEST_SKIP() << "no picture goes in";
  const std::string input = picture();
  const std::string before = readFile(input);
  fs::create_symlink(input, dir.path("link"));
  fs::create_hard_link(input, dir.path("hard"));
  for (const char* name : {"p.bmp", "link", "hard"}) {
    const CliRun run = cli(kind.command(input, dir.path(name).string()));
    EXPECT_EQ(run.exitCode, 2) << name;
    EXPECT_EQ(run.err, refusal(dir.path(name), "it is the picture '" + input + "' itself, which is left as it is"));
    EXPECT_EQ(readFile(input), before) << name;
  }
  EXPECT_EQ(namesInDir(), (std::set<std::string>{"p.bmp", "link", "hard"}));
}

INSTANTIATE_TEST_SUITE_P(Files, CliOutput, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The virtual panel's files -------------------------------------------------------------------

// Two pictures of different sizes, so that lines of one run written over the other's cannot pass
// for a whole transcript.
TEST_F(CliFilesTest, TwoRunsWritingOneTranscriptLeaveOneWholeRun) {
  const std::string large = picture();
  testing::writeBmp(dir.path("small.bmp"), testing::patternBitmap(100, 50));
  const fs::path transcript = dir.path("t.jsonl");
  const auto send = [&](const std::string& input) {
    return std::vector<std::string>{"send", "--virtual", "--transcript", transcript.string(), input};
  };
  const pid_t first = startCli(send(large), capture.path(""), 1);
  const pid_t second = startCli(send(dir.path("small.bmp").string()), capture.path(""), 2);
  EXPECT_EQ(finishCli(first, capture.path(""), 1).exitCode, 0);
  EXPECT_EQ(finishCli(second, capture.path(""), 2).exitCode, 0);

  const std::string text = readFile(transcript);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  std::vector<int> outs;
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json transfer = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(transfer.is_discarded()) << "a broken line: " << line;
    if (transfer["dir"] == "out") outs.push_back(transfer["len"]);
  }
  const std::vector<int> largeRun{1, 64, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 5312};
  const std::vector<int> smallRun{1, 64, 10000};
  EXPECT_TRUE(outs == largeRun || outs == smallRun) << ::testing::PrintToString(outs);
}

TEST_F(CliFilesTest, TheSnapshotIsTakenOnlyAfterACommandThatSucceeded) {
  const std::string good = picture();
  const fs::path snapshot = dir.path("s.png");
  std::ofstream(snapshot) << "old content";
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
  } cases[] = {
      // Once aborted: the snapshot was written from a destructor while the picture's error unwound.
      {{"send", "--virtual", "--snapshot", "/nonexistent/s.png", dir.path("missing.jpg").string()},
       1,
       "usbpanel-cli: Cannot open picture file '" + dir.path("missing.jpg").string() +
           "': No such file or directory\n"},
      {{"send", "--virtual", "--snapshot", snapshot.string(), dir.path("missing.jpg").string()},
       1,
       "usbpanel-cli: Cannot open picture file '" + dir.path("missing.jpg").string() +
           "': No such file or directory\n"},
      {{"send", "--virtual", "--snapshot", dir.path("missing/s.png").string(), good},
       1,
       "usbpanel-cli: Cannot write the snapshot '" + dir.path("missing/s.png").string() +
           "': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = cli(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[3];
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(readFile(snapshot), "old content");
}

}  // namespace
}  // namespace usbpanel
