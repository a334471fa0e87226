// SPDX-License-Identifier: MIT
// Libraries opened on first use: what a run says when one cannot be loaded or lacks a function, and
// that a run which never needs libusb starts and works whatever libusb there is.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/shared_object.h"
#include "support/cli_process.h"
#include "support/test_jpegs.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using testing::CliResult;
using testing::runCli;
using testing::TempDir;

// Gives the message of the failure, or an empty string when nothing failed, in which case the
// searches in the test below find nothing and fail. A null function tries the loading alone.
std::string failureOf(const char* soname, const char* function) {
  try {
    const SharedObject object(soname, "Testing");
    // The function is looked up but never called, so its real signature doesn't matter here.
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
  // The reason in the brackets is the system loader's own text, passed on in the message.
  EXPECT_NE(absent.find("cannot open shared object file"), std::string::npos) << "the loader's reason: " << absent;
  // The C library does load, so this reaches the second kind of failure, the missing function.
  const std::string lacking = failureOf("libc.so.6", "usbpanel_no_such_function");
  EXPECT_NE(lacking.find("Testing needs libc.so.6 with the function usbpanel_no_such_function, which it lacks"),
            std::string::npos)
      << lacking;
}

TEST(SharedObject, GivesTheFunctionItNames) {
  const SharedObject object("libc.so.6", "Testing");
  // The type given must be the function's true signature: the lookup goes by name alone, and the
  // compiler cannot compare the two.
  const auto length = object.function<std::size_t (*)(const char*)>("strlen");
  EXPECT_EQ(length("panel"), 5u);
}

// The folder LD_LIBRARY_PATH names for the programs a test starts, while it lives.
class LibraryPath {
 public:
  // Replaces the variable rather than adding to it. The loader reads it when a program starts, so
  // it acts on the programs started afterwards and not on the libraries this test process already
  // has.
  explicit LibraryPath(const std::filesystem::path& folder) {
    // Copied into a string before the variable is set, because the pointer getenv gives may no
    // longer hold the old value after that.
    if (const char* old = std::getenv("LD_LIBRARY_PATH")) old_ = old;
    ::setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
  }
  // Puts back what was there, and removes the variable if there was none: an empty value is not
  // the same as no value.
  ~LibraryPath() {
    if (old_) {
      ::setenv("LD_LIBRARY_PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("LD_LIBRARY_PATH");
    }
  }
  // A copy would restore the variable a second time, perhaps while another object still relies on
  // its own setting.
  LibraryPath(const LibraryPath&) = delete;
  LibraryPath& operator=(const LibraryPath&) = delete;

 private:
  // Empty when the variable was not set at all, as opposed to set to an empty string.
  std::optional<std::string> old_;
};

// A folder of files with the libraries' names that are no libraries.
std::filesystem::path garbageLibraries(const TempDir& dir, const std::vector<std::string>& sonames) {
  const std::filesystem::path folder = dir.path("garbage");
  std::filesystem::create_directories(folder);
  // The text is 21 bytes, shorter than an ELF header, and that is why the loader says "file too
  // short". A longer text would bring another message and break the test that looks for this one.
  for (const std::string& soname : sonames) std::ofstream(folder / soname) << "not a shared library\n";
  return folder;
}

// libusb-1.0.so.0 as LD_LIBRARY_PATH finds it first, for the programs this test starts.
class BrokenLibusb : public ::testing::TestWithParam<const char*> {
 protected:
  // Picks the folder by the test's parameter: either one made here with a text file in the
  // library's place, or the one the build names, whose library loads but lacks functions.
  std::filesystem::path folder() const {
    return std::string(GetParam()) == "not a library" ? garbageLibraries(dir_, {"libusb-1.0.so.0"})
                                                       : std::filesystem::path(USBPANEL_LACKING_LIBUSB_DIR);
  }

  // Must stay declared before path_, whose initializer calls folder() and so uses dir_. Members go
  // in reverse order, so the variable is restored before dir_ is destroyed.
  TempDir dir_;
  LibraryPath path_{folder()};
};

TEST_P(BrokenLibusb, EveryCommandOnTheBusSaysWhatIsMissingAndFindsNoPanel) {
  const std::filesystem::path picture = dir_.path("p.bmp");
  // A picture that is good in itself, so that send can fail on nothing but the library.
  testing::writeBmp(picture, testing::patternBitmap(800, 480));
  // What the message must hold beside the library's name: the loader's reason for the text file,
  // or the word for a missing function.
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
  // The virtual panel takes the place of the bus, so the whole path from picture to snapshot must
  // work with the broken libusb still first in the search path.
  const CliResult sent = runCli(USBPANEL_CLI, {"send", "--virtual", "--snapshot", shown.string(), picture.string()});
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  // file_size throws when there is no such file, so a snapshot that was not written fails the test
  // too.
  EXPECT_TRUE(std::filesystem::file_size(shown) > 0) << "the virtual panel's picture";
}

// nettle, libpng and libexif, when they cannot be loaded: each is named by the run that needs it, with
// exit code 1, and a run that does not need them goes as ever.
TEST(LibrariesOpenedOnFirstUse, EachIsNamedOnlyByARunThatNeedsIt) {
  TempDir dir;
  const std::filesystem::path bmp = dir.path("a.bmp");
  testing::writeBmp(bmp, testing::patternBitmap(800, 480));
  const Bitmap red = testing::patternBitmap(40, 30);
  // libpng wants the structure zeroed before its version and the other fields are set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 40;
  image.height = 30;
  image.format = PNG_FORMAT_RGB;
  const std::filesystem::path png = dir.path("a.png");
  // A row stride of 0 tells libpng the rows are packed, here 40 * 3 = 120 bytes each, so the
  // bitmap's rows must follow each other without gaps from row 0 on. The call returns 0 on failure
  // and leaves the reason in image.message.
  ASSERT_NE(png_image_write_to_file(&image, png.c_str(), 0, red.row(0), 0, nullptr), 0) << image.message;
  const std::vector<std::uint8_t> exif = testing::exifWithOrientation(6);
  // Writes a small JPEG with the given APP1 bytes and returns its path. The photo gets an EXIF
  // orientation and the plain one an empty span, which is the sole difference between a run that
  // needs libexif and one that doesn't.
  const auto writeJpeg = [&](const char* name, std::span<const std::uint8_t> app1) {
    const std::vector<std::uint8_t> bytes = testing::makeJpeg({}, 64, 48, app1);
    std::ofstream(dir.path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    return dir.path(name).string();
  };
  const std::string photo = writeJpeg("photo.jpg", exif);
  const std::string plain = writeJpeg("plain.jpg", {});
  // Set after the pictures are made, and in force for each run below until the test ends.
  const LibraryPath path(garbageLibraries(dir, {"libnettle.so.8", "libpng16.so.16", "libexif.so.12"}));

  // Stops at the opening bracket: what follows is the loader's reason, which is left unchecked
  // here.
  const std::string pngWords = "usbpanel-cli: Reading and writing PNG pictures needs libpng16.so.16, which could not be "
                               "loaded (";
  const struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string words;  // the start of what it says; empty: nothing
  } cases[] = {
      {{"send", "--virtual", "--transcript", dir.path("t.jsonl").string(), bmp.string()}, 1,
       "usbpanel-cli: Hashing the transcript needs libnettle.so.8, which could not be loaded ("},
      {{"encode", png.string(), "-"}, 1, pngWords},
      {{"send", "--virtual", "--snapshot", dir.path("s.png").string(), bmp.string()}, 1, pngWords},
      {{"encode", photo, "-"}, 1, "usbpanel-cli: Reading a photo's EXIF orientation needs libexif.so.12, which could not be loaded ("},
      {{"encode", plain, "-"}, 0, ""},
      {{"encode", bmp.string(), "-"}, 0, ""},
      {{"send", "--virtual", bmp.string()}, 0, ""},
  };
  for (const Case& c : cases) {
    const CliResult run = runCli(USBPANEL_CLI, c.arguments);
    // Names the run in any failure below by its command and last two arguments, such as "encode",
    // the photo's path and "-". It needs at least two arguments in each case.
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[c.arguments.size() - 2] + " " + c.arguments.back());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // Compares the start of the output alone. With empty words this is "" against "" and proves
    // nothing, hence the stricter check that follows.
    EXPECT_EQ(run.err.substr(0, c.words.size()), c.words);
    if (c.words.empty()) {
      EXPECT_EQ(run.err, "");
    }
  }
}

// The parameters contain spaces, which GoogleTest does not allow in test names, so each is turned
// into a name without them. A further kind would need its own name here, as two equal names are
// refused.
INSTANTIATE_TEST_SUITE_P(Kinds, BrokenLibusb, ::testing::Values("not a library", "without its functions"),
                         [](const auto& info) { return std::string(info.param).find("not") == 0 ? "NotALibrary"
                                                                                                  : "WithoutItsFunctions"; });

}  // namespace
}  // namespace usbpanel
