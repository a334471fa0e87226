// SPDX-License-Identifier: MIT
// usbpanel-cli and the files it is given: outputs written whole or not at all, targets that are not
// files left alone, inputs that are not files refused at once, and what it says when it gives up.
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

namespace usbpanel {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int exitCode;  // 128 + the signal for a run that was killed, as a shell shows it
  std::string err;
};

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Forks usbpanel-cli with its stdout and stderr in files of `capture` (stdout appended to what is
// there, as `>>` does); `fileSizeLimit` makes any write past that size fail, as a full disk would,
// without touching a real disk: ulimit -f, whose SIGXFSZ the program must not die of.
pid_t startCli(const std::vector<std::string>& arguments, const fs::path& capture, int index,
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

CliRun finishCli(pid_t pid, const fs::path& capture, int index) {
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
    for (const auto& entry : fs::directory_iterator(dir.path(""))) names.insert(entry.path().filename().string());
    return names;
  }

  testing::TempDir dir;
  testing::TempDir capture;
  struct stat info_ {};
};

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
