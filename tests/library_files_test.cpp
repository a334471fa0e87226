// SPDX-License-Identifier: MIT
// libusbpanel's files and fitted pictures: outputs written by the tool's rules, the built-in pictures,
// the picture check, a fitted picture's warnings and placement, and what list() tells of a panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "library/bus_state.h"
#include "support/test_jpegs.h"
#include "support/test_pictures.h"
#include "usbpanel/usbpanel.h"

namespace usbpanel {
namespace {

using testing::TempDir;

using testing::readBytes;

// The panel's word at x, y of an encoded full frame.
std::uint16_t wordAt(const std::vector<std::uint8_t>& stream, int x, int y) {
  // The pixels start after the frame's first 64 bytes, 800 words to a row and two bytes to a word,
  // low byte first. For x = 1, y = 1 that gives 64 + 801 * 2 = 1666. Nothing checks the range
  // here, so x must stay below 800, y below 480, and the stream must be a full frame.
  const std::size_t at = 64 + (static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)) * 2;
  return static_cast<std::uint16_t>(stream[at] | stream[at + 1] << 8);
}

// Passes when the call throws a PanelError with this code whose message contains the words
// anywhere. A call that returns is recorded as a failure, and an exception of another type leaves
// through here and fails the calling test. The checks don't throw or return, so the lines after a
// failed expectation still run.
template <typename Call>
void expectRefusal(Call call, ErrorCode code, const std::string& words) {
  try {
    call();
    ADD_FAILURE() << "no refusal; expected one saying " << words;
  } catch (const PanelError& error) {
    EXPECT_EQ(error.code(), code) << error.what();
    EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
  }
}

TEST(LibraryFiles, PatternsAndTheSampleAreBmpFilesOfTheirPictures) {
  const std::vector<std::string> names = patternNames();
  ASSERT_EQ(names.size(), 9u);
  EXPECT_EQ(names.front(), "bars");
  // Red all over: every word of its frame is 5-6-5 red, as the panel would show it.
  const std::vector<std::uint8_t> red = patternBmp("red");
  // An ASSERT, because the next line would read past the end of an empty vector.
  ASSERT_GE(red.size(), 2u);
  EXPECT_EQ(red[0], 'B');
  const std::vector<std::uint8_t> frame = encode(Picture::bytes(red));
  // First word, last word and one in the middle. For 799, 479 the offset is 64 + 383999 * 2 =
  // 768062, the last two bytes of a frame of 768064.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{799, 479}, std::pair{400, 240}}) {
    EXPECT_EQ(wordAt(frame, x, y), 0x001F) << x << "," << y;  // red in the low five bits
  }
  expectRefusal([] { patternBmp("purple"); }, ErrorCode::usage, "No test pattern is named purple; there are bars, ");
  const std::vector<std::uint8_t> sample = sampleBmp();
  EXPECT_EQ(encode(Picture::bytes(sample)).size(), 64u + 800 * 480 * 2);
  EXPECT_NE(sample, red);
}

TEST(LibraryFiles, AnOutputIsWrittenWholeOrRefused) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = patternBmp("grid");
  writeOutput(dir.path("grid.bmp").string(), bytes);
  EXPECT_EQ(readBytes(dir.path("grid.bmp")), bytes);
  std::filesystem::create_directory(dir.path("folder"));
  // The third argument is what the message calls the output, so the test looks for those words and
  // not for the path.
  expectRefusal([&] { writeOutput(dir.path("folder").string(), bytes, "the pattern"); }, ErrorCode::usage,
                "the pattern");
  // The folder "none" was never made. A path that cannot be opened is a failure of the run, while
  // a folder given as the output counts as wrong usage.
  expectRefusal([&] { writeOutput(dir.path("none/x.bmp").string(), bytes); }, ErrorCode::failed, "Cannot write");
  expectRefusal([&] { refuseOutputOverInput(dir.path("grid.bmp").string(), {dir.path("grid.bmp").string()}); },
                ErrorCode::usage, "grid.bmp");
  // Must return quietly: a throw here would fail the test. The input "-" does not clash with a
  // named output either.
  refuseOutputOverInput(dir.path("other.bmp").string(), {dir.path("grid.bmp").string(), "-"});

  // The stream encodeTo() writes is encode()'s, command and pixels.
  const FittedPicture grid = FittedPicture::of(Picture::bytes(bytes));
  // Three different values, so that two settings written in each other's place would change the
  // stream.
  encodeTo(dir.path("grid.bin").string(), grid, Settings{4, 5, 6});
  EXPECT_EQ(readBytes(dir.path("grid.bin")), encode(grid, Settings{4, 5, 6}));
  expectRefusal([&] { encodeTo(dir.path("folder").string(), grid); }, ErrorCode::usage, "folder");
}

TEST(LibraryFiles, AFileIsAPictureByItsContentOrElseByItsName) {
  TempDir dir;
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // check reads it.
  std::ofstream(dir.path("notes.txt")) << "not a picture";
  std::ofstream(dir.path("broken.jpg")) << "not a picture either";
  expectRefusal([&] { refuseNonPicture(dir.path("notes.txt").string(), "The notes"); }, ErrorCode::usage,
                "The notes is neither a JPEG picture (it would start FF D8), a BMP picture (it would start BM) nor a "
                "PNG picture (it would start 89 50 4E 47)");
  // A broken .jpg goes to the JPEG decoder, whose words say what is wrong with it.
  refuseNonPicture(dir.path("broken.jpg").string(), "The broken one");
  expectRefusal([&] { encode(Picture::file(dir.path("broken.jpg").string())); }, ErrorCode::failed, "JPEG");
  // A file that isn't there is reported as failed, not as a usage error like a file with the wrong
  // content.
  expectRefusal([&] { refuseNonPicture(dir.path("none.bmp").string(), "It"); }, ErrorCode::failed, "none.bmp");
  EXPECT_EQ(mostPictureFileBytes(), std::uint64_t{1} << 30);
}

// A JPEG cut short: decoded with the decoder's warnings kept, or refused when it must be whole.
TEST(LibraryFiles, AFittedPictureKeepsItsWarningsAndIsPlacedAsAsked) {
  std::vector<std::uint8_t> jpeg = testing::makeJpeg({}, 320, 240);
  // Half the bytes keep the start of the file, so it is still taken for a JPEG, but the picture
  // data stops early.
  jpeg.resize(jpeg.size() / 2);
  // The same cut picture goes in once from memory and once from a file, and both ways must give
  // the same warnings and the same refusal.
  for (const bool inFile : {false, true}) {
    TempDir dir;
    std::ofstream(dir.path("cut.jpg"), std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                               static_cast<std::streamsize>(jpeg.size()));
    const Picture picture = inFile ? Picture::file(dir.path("cut.jpg").string()) : Picture::bytes(jpeg);
    const FittedPicture cut = FittedPicture::of(picture);
    // Stops the test here if there is no warning, since front() on an empty list is undefined.
    ASSERT_FALSE(cut.warnings().empty()) << inFile;
    EXPECT_EQ(cut.warnings().front().rfind("JPEG warning #", 0), 0u) << cut.warnings().front();
    SendOptions whole;
    whole.wholeOnly = true;
    expectRefusal([&] { FittedPicture::of(picture, whole); }, ErrorCode::failed, "ends before its picture does");
  }

  const Bitmap small = testing::patternBitmap(320, 240);
  std::vector<std::uint8_t> rgb;
  // Three bytes a pixel in the bitmap's own order, 320 * 240 * 3 = 230400 in all.
  for (const Rgb pixel : small.pixels()) rgb.insert(rgb.end(), {pixel.r, pixel.g, pixel.b});
  FittedPicture placed = FittedPicture::of(Picture::rgb(rgb, 320, 240));
  EXPECT_FALSE(placed.stretched());
  EXPECT_TRUE(placed.warnings().empty());
  // Moving a picture after it was fitted must give the same stream as asking for that place in the
  // options beforehand.
  placed.place(7, 9);
  SendOptions moved;
  moved.x = 7;
  moved.y = 9;
  EXPECT_EQ(encode(placed, Settings{1, 2, 3}), encode(Picture::rgb(rgb, 320, 240), moved, Settings{1, 2, 3}));

  // A picture of the panel's own size, 800 by 480, counts as stretched: it leaves no room to move,
  // so any place but 0, 0 is refused.
  const std::vector<std::uint8_t> full(800 * 480 * 3, 0x33);
  FittedPicture stretched = FittedPicture::of(Picture::rgb(full, 800, 480));
  EXPECT_TRUE(stretched.stretched());
  expectRefusal([&] { stretched.place(1, 0); }, ErrorCode::usage, "cannot be moved");
  stretched.place(0, 0);
}

TEST(LibraryFiles, ListTellsTheEndpointsAndTheSpeedOfAPanelThatOpens) {
  const Bus bus = Bus::virtualPanels({"high", 2});
  // Set before list() runs, since list() has to open a panel to learn its endpoints. Index 1 is
  // the second of the two panels.
  BusAccess::virtualBackend(bus)->device(1).setOpenFailure(link::OpenFailure::busy);
  const std::vector<PanelInfo> panels = bus.list();
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0].endpoints, (std::vector<std::uint8_t>{0x00, 0x81, 0x02}));
  EXPECT_EQ(panels[0].speedName, "high speed (480 Mbit/s)");
  // A panel that cannot be opened stays in the list, with no endpoints told.
  EXPECT_FALSE(panels[1].openable);
  EXPECT_TRUE(panels[1].endpoints.empty());
  EXPECT_STREQ(usbId(), "1981:1112");
}

}  // namespace
}  // namespace usbpanel
