// SPDX-License-Identifier: MIT
// usbpanel-cli against what a new user, a script or a fuzzer throws at it: every option's bad values,
// odd targets and odd inputs, each run under a 1 GiB address-space limit and a 10 s time-out. For
// every row: the exit code, the one line it says, and no file left that was not asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/test_jpegs.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

namespace fs = std::filesystem;

// Runs the command-line program as a child process once per table row and compares what it did
// with what the row expects. The rows are built first, from a list of bad options and from two
// cross products, outputs by targets and commands by inputs; their $D and $P words are expanded
// when a row is run and when its message is compared. All rows share one folder of fixtures, so
// each must leave it as it was found, and the test removes a row's permitted output before the
// next one starts.
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
constexpr unsigned kTimeOutSeconds = 10;

// Sanitizers reserve terabytes of address space: under them the limit cannot be set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Where the rows' words $D (the fixtures' folder) and $P (a good picture) stand.
std::string expand(std::string word, const fs::path& folder) {
  // The search starts again from the front after each replacement, so the folder's own path must
  // not contain $D, or the loop would not end.
  for (std::size_t at; (at = word.find("$D")) != std::string::npos;) word.replace(at, 2, folder.string());
  for (std::size_t at; (at = word.find("$P")) != std::string::npos;) word.replace(at, 2, (folder / "p.bmp").string());
  return word;
}

struct Row {
  std::vector<std::string> arguments;
  const char* input;  // standard input: a path ($D allowed), or nullptr for /dev/null
  int exitCode;
  // When this is empty the exit code decides: a row with code 0 must say nothing at all, another
  // must say one line of any wording that starts with the program's name.
  std::string err;    // exactly what it says, $D and $P expanded
  // A name listed here must be there after the run, not merely may be, because the folder's
  // listing is compared for equality.
  std::vector<std::string> makes = {};  // the files it may leave in $D, by name
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

struct Outcome {
  // The program's own code, or 128 plus the signal's number if a signal ended it.
  int exitCode;
  std::string err;
  double seconds;
  long peakKiB;
};

// Starts the program in a forked child with its three standard streams redirected, waits for it,
// and reads back what it wrote to standard error. The capture folder is kept apart from the
// fixtures, so the err and out files do not show up in the listing a row is judged by.
Outcome run(const Row& row, const fs::path& folder, const fs::path& capture) {
  std::vector<std::string> words{USBPANEL_CLI};
  for (const std::string& argument : row.arguments) words.push_back(expand(argument, folder));
  // Taken only once words is complete: a later push_back could move the strings and leave these
  // pointers dangling. The null pointer at the end is what execv needs to find the end of the
  // list.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string input = row.input != nullptr ? expand(row.input, folder) : "/dev/null";
  const std::string err = (capture / "err").string();
  const std::string out = (capture / "out").string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  // The limits and the alarm are set here, in the child, so the test process keeps its own; all
  // three stay in force across execv. The paths were built before the fork, which leaves the child
  // little but system calls to make.
  if (pid == 0) {
    ::dup2(::open(input.c_str(), O_RDONLY), STDIN_FILENO);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    if (kLimitAddressSpace) {
      const rlimit space{kAddressSpace, kAddressSpace};
      ::setrlimit(RLIMIT_AS, &space);
    }
    // A write past this limit raises SIGXFSZ, which kills a process by default. The rows with a
    // limit of 1024 expect exit code 1 and the message File too large, so they also require the
    // program to outlive that signal. The limit covers the captured streams too.
    const rlimit size{row.fileSizeLimit, row.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::alarm(kTimeOutSeconds);  // SIGALRM ends a run that hangs, and the row fails on its exit code
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // wait4 fills this in for the one child it waited for, so a row's peak memory is not mixed with
  // that of earlier rows.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A run stopped by the alarm gives 128 + 14 = 142 on Linux, a code no row expects; 127 means
  // execv itself failed.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {code, readFile(err), seconds, usage.ru_maxrss};
}

// A JPEG whose frame header claims far more than its data holds.
std::string claimingJpeg(int width, int height) {
  std::vector<std::uint8_t> jpeg = testing::makeJpeg({}, 64, 64);
  // Starts after the two bytes of the start marker and looks for FF C0, the baseline frame header.
  // Two length bytes and one precision byte follow the marker, so the height is at offsets 5 and 6
  // and the width at 7 and 8, high byte first: 65500 is written as FF DC. The bound keeps offset 8
  // inside the data.
  for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
      jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<std::uint8_t>(height);
      jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return asText(jpeg);
}

std::string pngOf(const Bitmap& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width());
  image.height = static_cast<png_uint_32>(picture.height());
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first pass only works out the size and stores it in size; the second writes the bytes. The
  // row stride of 0 tells libpng that the rows follow each other without gaps, so the bitmap must
  // store them that way, three bytes to a pixel.
  png_image_write_get_memory_size(image, size, 0, picture.row(0), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.row(0), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

// The fixtures every row may use, made once.
void makeFixtures(const fs::path& d) {
  testing::writeBmp(d / "p.bmp", testing::patternBitmap(300, 200));
  const std::string jpeg = asText(testing::makeJpeg({}, 120, 80));
  writeFile(d / "p.jpg", jpeg);
  writeFile(d / "photo.jpeg", jpeg);
  writeFile(d / "jpeg-named.bmp", jpeg);
  // Still starts with FF D8, so it is known as a JPEG and fails later, in decoding.
  writeFile(d / "cut.jpg", jpeg.substr(0, 20));
  writeFile(d / "empty.jpg", "");
  // Text under a picture's name: the rows expect a JPEG error for this one, but for the same sort
  // of text in notes.txt the message that it is no picture. The 0x6e 0x6f in the expected error
  // are its first letters, n and o.
  writeFile(d / "text.jpg", "not a jpeg");
  writeFile(d / "text.bmp", "BM but no more");
  writeFile(d / "notes.txt", "plain words");
  writeFile(d / "huge.jpg", claimingJpeg(65500, 65500));
  // A PNG made by libpng, the same cut short, and one whose header claims 100000 x 100000.
  const std::string png = pngOf(testing::patternBitmap(40, 30));
  writeFile(d / "dot.png", png);
  writeFile(d / "cut.png", png.substr(0, png.size() / 2));
  std::string giant = png;
  // Width and height follow the 8-byte signature, the 4-byte chunk length and the 4 letters IHDR,
  // hence offset 16. Both are big-endian: 00 01 86 A0 is 100000. The explicit length of 8 is
  // needed because the text begins with a zero byte, where a plain C string would end.
  giant.replace(16, 8, std::string("\0\x01\x86\xa0\0\x01\x86\xa0", 8));  // its CRC left as it was
  writeFile(d / "giant.png", giant);
  // A BMP header claiming 100000 x 100000 at 24 bits over no pixels.
  std::string bmp = readFile(d / "p.bmp").substr(0, 54);
  // BMP keeps width and height at offsets 18 and 22, low byte first, so the same 100000 reads A0
  // 86 01 00 here.
  bmp.replace(18, 8, std::string("\xa0\x86\x01\0\xa0\x86\x01\0", 8));
  writeFile(d / "giant.bmp", bmp);
  fs::create_directory(d / "folder");
  ::mkfifo((d / "fifo").c_str(), 0644);
  // Each link names the other, so opening either fails with too many levels of links. A symbolic
  // link can be made before its target exists, which lets the first one go ahead.
  fs::create_symlink(d / "loop-a", d / "loop-b");
  fs::create_symlink(d / "loop-b", d / "loop-a");
  // A second name for the good picture: a program that compared the path texts alone would miss
  // that input and output are one file.
  fs::create_symlink(d / "p.bmp", d / "p-link.bmp");
}

const std::string kPrefix = "usbpanel-cli: ";
// Starts with a space because it follows either a quoted file name or the words Standard input.
const std::string kNotAPicture =
    " is neither a JPEG picture (it would start FF D8), a BMP picture (it would start BM) nor a PNG picture (it "
    "would start 89 50 4E 47)\n";

// The form of message expected when an argument is refused while the command line is parsed;
// checks made later use kPrefix alone.
std::string usage(const std::string& text) { return kPrefix + text + ". Run with --help for more information.\n"; }

std::vector<Row> optionRows();

// Every output, into every kind of odd target.
void addTargetRows(std::vector<Row>& rows) {
  // Each command takes the target's path and returns the full argument list. The named words go
  // before the quoted path in an error, as in Cannot write the snapshot '$D/folder', and
  // saysOnSuccess goes before the unquoted path when the write works.
  const struct {
    const char* name;
    std::vector<std::string> (*command)(const std::string& target);
    const char* named;
    bool readsPicture;
    const char* saysOnSuccess;
  } outputs[] = {
      {"encode", [](const std::string& t) { return std::vector<std::string>{"encode", "$P", t}; }, "", true, ""},
      {"sample", [](const std::string& t) { return std::vector<std::string>{"sample", t}; }, "", false, ""},
      {"pattern", [](const std::string& t) { return std::vector<std::string>{"pattern", "grid", t}; }, "", false, ""},
      {"snapshot",
       [](const std::string& t) {
         return std::vector<std::string>{"send", "--virtual", "--virtual-speed", "instant", "--snapshot", t, "$P"};
       },
       "the snapshot ", true, "usbpanel-cli: the virtual panel's picture is in "},
      {"transcript",
       [](const std::string& t) {
         return std::vector<std::string>{"send", "--virtual", "--virtual-speed", "instant", "--transcript", t, "$P"};
       },
       "the transcript ", true, ""},
  };
  // Code 2 stands for a target refused for what it is, code 1 for one the system would not open or
  // write. $D/out.bin comes twice: under the 1024-byte limit it must fail and leave no partial
  // file, without the limit it must succeed.
  const struct {
    const char* target;
    int exitCode;
    const char* reason;  // nullptr: done
    rlim_t fileSizeLimit;
    bool isPicture;
  } targets[] = {
      {"$D/folder", 2, "it is a folder, not a file, and is left as it is", RLIM_INFINITY, false},
      {"$P", 2, "it is the picture '$P' itself, which is left as it is", RLIM_INFINITY, true},
      {"$D/p-link.bmp", 2, "it is the picture '$P' itself, which is left as it is", RLIM_INFINITY, true},
      {"$D/missing/out.bin", 1, "No such file or directory", RLIM_INFINITY, false},
      {"$D/loop-a", 1, "Too many levels of symbolic links", RLIM_INFINITY, false},
      {"/dev/fd/9", 1, "Bad file descriptor", RLIM_INFINITY, false},
      {"/dev/full", 1, "No space left on device", RLIM_INFINITY, false},
      {"$D/out.bin", 1, "File too large", 1024, false},
      {"/dev/null", 0, nullptr, RLIM_INFINITY, false},
      {"$D/out.bin", 0, nullptr, RLIM_INFINITY, false},
  };
  for (const auto& output : outputs) {
    for (const auto& target : targets) {
      // The sample and pattern commands do not read $P, so for them it is no input to protect, and
      // a run could overwrite the fixture. That leaves 5 x 10 - 2 x 2 = 46 rows.
      if (target.isPicture && !output.readsPicture) continue;
      Row row{output.command(target.target), nullptr, target.exitCode, ""};
      if (target.reason != nullptr) {
        row.err = "usbpanel-cli: Cannot write " + std::string(output.named) + "'" + target.target + "': " + target.reason + "\n";
      } else if (*output.saysOnSuccess != '\0') {
        row.err = output.saysOnSuccess + std::string(target.target) + "\n";
      }
      // Success on /dev/null leaves no new file, so the exit code alone does not decide this.
      if (target.exitCode == 0 && std::string(target.target) == "$D/out.bin") row.makes = {"out.bin"};
      row.fileSizeLimit = target.fileSizeLimit;
      rows.push_back(row);
    }
  }
}

// Every odd input, to each command that reads a picture, named and on standard input.
void addInputRows(std::vector<Row>& rows) {
  const std::string notAPicture = "usbpanel-cli: '$D/notes.txt'" + kNotAPicture;
  // The last entries must succeed: photo.jpeg has the longer ending, jpeg-named.bmp holds JPEG
  // data under the wrong ending, and huge.jpg is accepted with a warning although its data stops
  // far short of its claimed size.
  const struct {
    const char* file;
    int exitCode;
    std::string err;  // empty: one line, whichever
  } inputs[] = {
      {"$D/missing.jpg", 1, "usbpanel-cli: Cannot open picture file '$D/missing.jpg': No such file or directory\n"},
      {"$D/folder", 1, "usbpanel-cli: Cannot open picture file '$D/folder': Is a directory\n"},
      {"$D/fifo", 1, "usbpanel-cli: Cannot open picture file '$D/fifo': it is not a regular file\n"},
      {"/dev/zero", 1, "usbpanel-cli: Cannot open picture file '/dev/zero': it is not a regular file\n"},
      {"$D/empty.jpg", 1, "usbpanel-cli: JPEG error #42: Empty input file\n"},
      {"$D/text.jpg", 1, "usbpanel-cli: JPEG error #53: Not a JPEG file: starts with 0x6e 0x6f\n"},
      {"$D/cut.jpg", 1, ""},
      {"$D/text.bmp", 1, ""},
      {"$D/cut.png", 1, ""},
      {"$D/giant.png", 1, ""},
      {"$D/giant.bmp", 1, ""},
      {"$D/notes.txt", 2, notAPicture},
      {"$D/huge.jpg", 0, "usbpanel-cli: JPEG warning #117: Corrupt JPEG data: premature end of data segment\n"},
      {"$D/photo.jpeg", 0, ""},
      {"$D/jpeg-named.bmp", 0, ""},
      {"$D/dot.png", 0, ""},
  };
  const std::string standardInput = "usbpanel-cli: Standard input";
  // A null input becomes /dev/null, so that row covers empty standard input. /dev/zero has no end,
  // so the program must stop reading by itself before the alarm; given by name, the same device is
  // refused at once as not a regular file.
  const struct {
    const char* input;
    int exitCode;
    std::string err;
  } standard[] = {
      {"/dev/zero", 2, "usbpanel-cli: Standard input holds more than a picture file may (1024 MiB)\n"},
      {nullptr, 2, standardInput + kNotAPicture},
      {"$D/notes.txt", 2, standardInput + kNotAPicture},
      {"$D/p.jpg", 0, ""},
  };
  const std::vector<std::string> commands[] = {{"encode", "FILE", "-"}, {"send", "--virtual", "--virtual-speed", "instant", "FILE"}};
  for (const std::vector<std::string>& command : commands) {
    const auto with = [&](const std::string& file) {
      std::vector<std::string> arguments = command;
      // Replaces whole arguments equal to FILE, not parts of them, and works on a copy so the
      // command can serve the next input.
      std::replace(arguments.begin(), arguments.end(), std::string("FILE"), file);
      return arguments;
    };
    for (const auto& input : inputs) rows.push_back({with(input.file), nullptr, input.exitCode, input.err});
    for (const auto& input : standard) rows.push_back({with("-"), input.input, input.exitCode, input.err});
  }
}

std::vector<Row> rows() {
  std::vector<Row> rows = optionRows();
  addTargetRows(rows);
  addInputRows(rows);
  return rows;
}

// Every option's bad values, and commands that cannot work.
std::vector<Row> optionRows() {
  // Rows with an empty message leave the wording open but still need exactly one line. The files
  // t.jsonl and x.bmp are not listed as made, so a refused command must not have created them. The
  // row with --x 3 uses huge.jpg because its claimed 65500 x 65500 exceeds the 800 x 480 panel,
  // which leaves no room to move it. The value nan needs its own row: comparisons with it are
  // false, so a check written as below 0 or above 604800 would let it through.
  return {
      // ---- every option's bad values
      {{"encode", "--fit", "bogus", "$P", "-"}, nullptr, 2, usage("--fit: bogus not in {stretch,contain,cover}")},
      {{"encode", "--rotate", "45", "$P", "-"}, nullptr, 2, usage("--rotate: 45 not in {auto,0,90,180,270}")},
      {{"encode", "--background", "12345", "$P", "-"}, nullptr, 2,
       usage("--background: --background takes six hexadecimal digits, RRGGBB")},
      {{"encode", "--background", "zzzzzz", "$P", "-"}, nullptr, 2,
       usage("--background: --background takes six hexadecimal digits, RRGGBB")},
      {{"encode", "--x", "-1", "$P", "-"}, nullptr, 2, usage("--x: Value -1 not in range 0 to 65535")},
      {{"encode", "--y", "70000", "$P", "-"}, nullptr, 2, usage("--y: Value 70000 not in range 0 to 65535")},
      {{"encode", "--x", "abc", "$P", "-"}, nullptr, 2, usage("--x: Value abc not in range 0 to 65535")},
      {{"encode", "--brightness", "256", "$P", "-"}, nullptr, 2, usage("--brightness: Value 256 not in range 0 to 255")},
      {{"encode", "--contrast", "", "$P", "-"}, nullptr, 2, usage("--contrast: Value  not in range 0 to 255")},
      {{"encode", "$P"}, nullptr, 2, usage("OUTPUT is required")},
      {{"encode", "--x", "3", "$D/huge.jpg", "-"}, nullptr, 2,
       kPrefix + "The picture fills the whole 800 x 480 panel (it was stretched), so it cannot be moved: drop --x and "
                 "--y, or use a picture smaller than 800 x 480.\n"},
      {{"send", "--virtual", "--interval", "", "$P"}, nullptr, 2, usage("--interval: --interval needs a number of seconds")},
      {{"send", "--virtual", "--interval", "-1", "$P"}, nullptr, 2,
       kPrefix + "--interval is a number of seconds from 0 to 604800 (a week)\n"},
      {{"send", "--virtual", "--interval", "nan", "$P"}, nullptr, 2,
       kPrefix + "--interval is a number of seconds from 0 to 604800 (a week)\n"},
      {{"send", "--virtual", "--virtual-speed", "warp", "$P"}, nullptr, 2,
       usage("--virtual-speed: warp not in {instant,full,high}")},
      {{"send", "--virtual", "--pattern", "plaid"}, nullptr, 2,
       kPrefix + "No test pattern is named plaid; there are bars, ramp, checker, grid, red, green, blue, white, black\n"},
      {{"send", "--virtual", "--pattern", "bars", "--pattern", "plaid"}, nullptr, 2,
       kPrefix + "No test pattern is named plaid; there are bars, ramp, checker, grid, red, green, blue, white, black\n"},
      {{"send", "--virtual", "--pattern", "bars", "$P"}, nullptr, 2, kPrefix + "Send either pictures or --pattern, not both\n"},
      {{"send", "--virtual", "-", "-"}, nullptr, 2, kPrefix + "Standard input (-) can be given only once\n"},
      {{"send", "--virtual", "--watch", "-"}, nullptr, 2, kPrefix + "--watch watches one picture file\n"},
      {{"send", "--virtual"}, nullptr, 2,
       kPrefix + "Name a picture to send (a file, - for standard input) or give --pattern NAME\n"},
      {{"send", "--transcript", "$D/t.jsonl", "$P"}, nullptr, 2,
       kPrefix + "--transcript, --snapshot and --virtual-speed need --virtual\n"},
      {{"status", "--json", "--bogus"}, nullptr, 2, usage("The following argument was not expected: --bogus")},
      {{"frobnicate"}, nullptr, 2, kPrefix + "unknown command 'frobnicate'. Run with --help for the commands.\n"},
      {{"pattern"}, nullptr, 2, kPrefix + "Give a pattern's NAME and the OUTPUT.bmp to write, or --list\n"},
      {{"set", "--virtual", "--brightness", "300"}, nullptr, 2, usage("--brightness: Value 300 not in range 0 to 255")},
      {{"set", "--virtual", "--saturation", "-5"}, nullptr, 2, ""},
      {{"list", "--virtual", "extra"}, nullptr, 2, ""},
      {{"sample"}, nullptr, 2, usage("OUTPUT is required")},
      {{"encode", "--rotate", "", "$P", "-"}, nullptr, 2, ""},
      {{"send", "--virtual", "--interval", "inf", "$P"}, nullptr, 2,
       kPrefix + "--interval is a number of seconds from 0 to 604800 (a week)\n"},
      {{"send", "--virtual", "--watch", "--loop", "$P"}, nullptr, 2, ""},
      {{"send", "--virtual", "--pattern", ""}, nullptr, 2, ""},
      {{"pattern", "plaid", "$D/x.bmp"}, nullptr, 2,
       kPrefix + "No test pattern is named plaid; there are bars, ramp, checker, grid, red, green, blue, white, black\n"},
  };
}

TEST(CliBattery, EveryRowEndsAsItShouldAndLeavesNothingBehind) {
  testing::TempDir fixtures;
  testing::TempDir capture;
  testing::TempDir scratch;  // TMPDIR for the runs: nothing may be left in it either
  makeFixtures(fixtures.path(""));
  ::setenv("TMPDIR", scratch.path("").c_str(), 1);
  const fs::path d = fixtures.path("");
  std::set<std::string> before;
  // Taken after the fixtures are made and before the first run; names directly in the folder are
  // listed, not those inside its subfolder.
  for (const auto& entry : fs::directory_iterator(d)) before.insert(entry.path().filename().string());
  const std::string picture = readFile(d / "p.bmp");

  double worstSeconds = 0;
  long worstKiB = 0;
  std::string slowest;
  std::string largest;
  const std::vector<Row> table = rows();
  for (const Row& row : table) {
    // Shows the words unexpanded, so a failure reads like its row in the table.
    std::string shown;
    for (const std::string& word : row.arguments) shown += " " + word;
    SCOPED_TRACE(shown);
    const Outcome outcome = run(row, d, capture.path(""));
    // These checks are EXPECT, not ASSERT, so one failing row does not hide the results of those
    // after it.
    EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
    if (!row.err.empty() || row.exitCode == 0) {
      EXPECT_EQ(outcome.err, expand(row.err, d));
    } else {
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
      // Searching backwards from position 0 can match only at the very start, so this tests for
      // the prefix.
      EXPECT_EQ(outcome.err.rfind(kPrefix, 0), 0u) << outcome.err;
    }
    std::set<std::string> after;
    for (const auto& entry : fs::directory_iterator(d)) after.insert(entry.path().filename().string());
    std::set<std::string> allowed = before;
    allowed.insert(row.makes.begin(), row.makes.end());
    // Equality catches a stray temporary file, a fixture that was deleted and an expected output
    // that was not made.
    EXPECT_EQ(after, allowed);
    // Without this, out.bin would count as a leftover in the next row that does not list it.
    for (const std::string& made : row.makes) fs::remove(d / made);
    EXPECT_TRUE(fs::is_empty(scratch.path(""))) << "left in TMPDIR";
    // The listing compares names alone, so a picture overwritten in place, directly or through
    // p-link.bmp, shows up only in its bytes.
    EXPECT_EQ(readFile(d / "p.bmp"), picture) << "the picture was changed";
    // The worst time and memory are printed at the end but not judged; the limits set in the child
    // are what fail a row.
    if (outcome.seconds > worstSeconds) std::tie(worstSeconds, slowest) = std::pair(outcome.seconds, shown);
    if (outcome.peakKiB > worstKiB) std::tie(worstKiB, largest) = std::pair(outcome.peakKiB, shown);
  }
  ::unsetenv("TMPDIR");
  std::cout << "battery: " << table.size() << " cases; worst time " << worstSeconds << " s (" << slowest
            << "); worst peak RSS " << worstKiB / 1024 << " MiB (" << largest << ")\n";
}

}  // namespace
}  // namespace usbpanel
