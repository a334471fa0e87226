// SPDX-License-Identifier: MIT
// libusbpanel's API on virtual panels: every kind of picture gives the bytes usbpanel-cli encode writes,
// a send puts them on the chosen panel, and a send that does not finish never passes for one that did.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "library/bus_state.h"
#include "support/cli_process.h"
#include "support/test_jpegs.h"
#include "support/test_pictures.h"
#include "usbpanel/usbpanel.h"

namespace usbpanel {
namespace {

using testing::TempDir;

using testing::readBytes;

// A PNG of the same pixels, made by libpng's own writer.
void writePng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgb, int width, int height) {
  // libpng's simplified writer wants the struct zeroed and its version set before anything else;
  // the format tells it that the buffer holds three bytes per pixel.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 means rows packed without gaps. ASSERT_NE needs a function that returns
  // void, and a failure leaves only this helper: the calling test runs on.
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr), 0) << image.message;
}

// What the command line writes for the same picture and options.
std::vector<std::uint8_t> cliEncode(const std::filesystem::path& picture, const std::vector<std::string>& options,
                                    const TempDir& dir) {
  // The order is subcommand, input, output, then the case's options. Calls that share a folder
  // write over the same cli.bin, so the bytes are read back before the next call.
  std::vector<std::string> arguments = {"encode", picture.string(), dir.path("cli.bin").string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const testing::CliResult result = testing::runCli(USBPANEL_CLI, arguments);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return readBytes(dir.path("cli.bin"));
}

// Flattens the bitmap to r, g, b bytes in the order pixels() gives them, without row padding. The
// same buffer feeds the library's RGB input and the PNG writer.
std::vector<std::uint8_t> rgbBytes(const Bitmap& picture) {
  std::vector<std::uint8_t> bytes;
  for (const Rgb pixel : picture.pixels()) bytes.insert(bytes.end(), {pixel.r, pixel.g, pixel.b});
  return bytes;
}

// The pixel words of an encoded stream of a full frame, as the panel holds them.
std::vector<std::uint16_t> wordsOf(const std::vector<std::uint8_t>& stream) {
  // The first 64 bytes are skipped and the rest is taken two at a time, so a stream must hold at
  // least 64 or the subtraction wraps. A full frame gives 384,000 words.
  std::vector<std::uint16_t> words((stream.size() - 64) / 2);
  // The low byte comes first: the bytes 34 12 give 0x1234. The shift binds tighter than the OR, so
  // only the second byte is moved up.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(stream[64 + 2 * i] | stream[65 + 2 * i] << 8);
  return words;
}

// One choice said twice, as command-line arguments and as SendOptions. The two must mean the same,
// or the test compares different pictures. The name becomes part of the test's name, so it may
// hold only letters, digits and underscores.
struct OptionCase {
  const char* name;
  std::vector<std::string> cli;
  SendOptions api;
  int width;  // of the picture made for the case
  int height;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

// The defaults let a case name only what it changes; an empty rotation leaves the choice to the
// library, which is not the same as asking for 0.
SendOptions with(SendOptions::Fit fit, std::optional<int> rotation = {}, std::uint32_t background = 0, unsigned x = 0,
                 unsigned y = 0) {
  SendOptions options;
  options.fit = fit;
  options.rotation = rotation;
  options.background = background;
  options.x = x;
  options.y = y;
  return options;
}

class EncodeLikeTheCli : public ::testing::TestWithParam<OptionCase> {};

// The BMP, the PNG and the raw pixels hold the same values, so all of them must match the command
// line's BMP output. JPEG is lossy and its picture is made separately, so it is held against the
// command line's own JPEG output.
TEST_P(EncodeLikeTheCli, EveryKindOfPictureGivesTheCliBytes) {
  const OptionCase& c = GetParam();
  TempDir dir;
  const Bitmap picture = testing::patternBitmap(c.width, c.height);
  const std::filesystem::path bmp = dir.path("picture.bmp");
  testing::writeBmp(bmp, picture);
  const std::vector<std::uint8_t> jpegBytes = testing::makeJpeg({}, c.width, c.height);
  const std::filesystem::path jpeg = dir.path("picture.jpg");
  std::ofstream(jpeg, std::ios::binary).write(reinterpret_cast<const char*>(jpegBytes.data()),
                                              static_cast<std::streamsize>(jpegBytes.size()));

  const std::vector<std::uint8_t> fromBmp = cliEncode(bmp, c.cli, dir);
  const std::vector<std::uint8_t> fromJpeg = cliEncode(jpeg, c.cli, dir);
  // Stops here when the command line gave nothing, as the comparisons below would then have no
  // reference.
  ASSERT_FALSE(fromBmp.empty());
  const std::vector<std::uint8_t> bmpBytes = readBytes(bmp);
  const std::vector<std::uint8_t> pixels = rgbBytes(picture);
  // Rows spaced wider than the pixels, as a cropped view of a larger buffer has them.
  const std::size_t stride = static_cast<std::size_t>(c.width) * 3 + 5;
  // The gaps hold 0xEE, so an encoder that ignored the stride would take filler for pixels. At a
  // width of 800 the stride is 2405: the second row starts at byte 2405, not 2400.
  std::vector<std::uint8_t> padded(stride * static_cast<std::size_t>(c.height), 0xEE);
  for (int y = 0; y < c.height; ++y) {
    std::memcpy(padded.data() + stride * static_cast<std::size_t>(y), pixels.data() + static_cast<std::size_t>(y) * c.width * 3,
                static_cast<std::size_t>(c.width) * 3);
  }

  EXPECT_EQ(encode(Picture::file(bmp.string()), c.api), fromBmp) << "BMP file";
  EXPECT_EQ(encode(Picture::bytes(bmpBytes), c.api), fromBmp) << "BMP bytes";
  EXPECT_EQ(encode(Picture::rgb(pixels, c.width, c.height), c.api), fromBmp) << "RGB pixels";
  EXPECT_EQ(encode(Picture::rgb(padded, c.width, c.height, stride), c.api), fromBmp) << "RGB pixels with a stride";
  EXPECT_EQ(encode(Picture::file(jpeg.string()), c.api), fromJpeg) << "JPEG file";
  const std::filesystem::path png = dir.path("picture.png");
  writePng(png, pixels, c.width, c.height);
  // This run replaces cli.bin, but fromBmp is already in memory. It shows that the command line
  // itself treats PNG and BMP alike before the library's PNG results are judged.
  EXPECT_EQ(cliEncode(png, c.cli, dir), fromBmp) << "the command line's PNG";
  EXPECT_EQ(encode(Picture::file(png.string()), c.api), fromBmp) << "PNG file";
  EXPECT_EQ(encode(Picture::bytes(readBytes(png)), c.api), fromBmp) << "PNG bytes";
  EXPECT_EQ(encode(Picture::bytes(jpegBytes), c.api), fromJpeg) << "JPEG bytes";
}

// Sizes equal to the panel's 800 x 480, larger, smaller and of another shape. The y of 900 lies
// past the last row, so both sides must handle such a position alike. At 640 x 200 the shape is
// wider than the panel's, so a contained picture cannot fill it and the background counts.
INSTANTIATE_TEST_SUITE_P(
    Options, EncodeLikeTheCli,
    ::testing::Values(OptionCase{"full_frame", {}, {}, 800, 480},
                      OptionCase{"full_frame_turned", {"--rotate", "180"}, with(SendOptions::Fit::stretch, 180), 800, 480},
                      OptionCase{"full_frame_contained", {"--fit", "contain"}, with(SendOptions::Fit::contain), 800, 480},
                      OptionCase{"large_stretched", {}, {}, 1000, 700},
                      OptionCase{"portrait_turned", {}, {}, 300, 500},
                      OptionCase{"small_placed", {"--x", "17", "--y", "900"}, with(SendOptions::Fit::stretch, {}, 0, 17, 900), 120, 90},
                      OptionCase{"small_moved_down", {"--y", "480"}, with(SendOptions::Fit::stretch, {}, 0, 0, 480), 200, 30},
                      OptionCase{"contain_background", {"--fit", "contain", "--background", "12ab9f"},
                                 with(SendOptions::Fit::contain, {}, 0x12ab9f), 640, 200},
                      OptionCase{"cover_rotated", {"--fit", "cover", "--rotate", "180"},
                                 with(SendOptions::Fit::cover, 180), 900, 300}),
    [](const auto& info) { return std::string(info.param.name); });

// The three values differ from one another, so two settings swapped on the way into the command
// would change the bytes.
TEST(LibraryEncode, CarriesTheSettingsInThePictureCommand) {
  TempDir dir;
  const std::filesystem::path bmp = dir.path("p.bmp");
  testing::writeBmp(bmp, testing::patternBitmap(64, 48));
  const std::vector<std::uint8_t> cli =
      cliEncode(bmp, {"--brightness", "7", "--contrast", "200", "--saturation", "31"}, dir);
  EXPECT_EQ(encode(Picture::file(bmp.string()), {}, Settings{7, 200, 31}), cli);
}

// Each call gets a folder of its own, and `words` is a fragment looked for anywhere in the
// message, so the rest of the wording may change freely.
struct ErrorCase {
  const char* name;
  std::function<void(const TempDir&)> call;
  ErrorCode code;
  const char* words;  // in the message
};

TEST(LibraryErrors, EachRefusalHasItsCodeAndSaysWhy) {
  // Static, so that the lambdas below can use them without capturing. The 12 zero bytes are
  // exactly a 2 x 2 picture, which leaves the rotation as the only fault there; for 4 x 2 they are
  // half of the 24 needed.
  static const std::uint8_t kText[] = {'h', 'e', 'l', 'l', 'o'};
  static const std::uint8_t kPixels[12] = {};
  const ErrorCase cases[] = {
      {"not a picture", [](const TempDir&) { encode(Picture::bytes(kText)); }, ErrorCode::usage, "neither a JPEG"},
      {"no such file", [](const TempDir& dir) { encode(Picture::file(dir.path("none.jpg").string())); },
       ErrorCode::failed, "none.jpg"},
      {"bad rotation",
       [](const TempDir&) {
         SendOptions options;
         options.rotation = 45;
         encode(Picture::rgb(kPixels, 2, 2), options);
       },
       ErrorCode::usage, "45"},
      {"too few pixels", [](const TempDir&) { encode(Picture::rgb(kPixels, 4, 2)); }, ErrorCode::usage, "need 24 bytes"},
      {"stretched moved",
       [](const TempDir&) {
         // A buffer of the full 1,152,000 bytes, so that the size check passes and the refusal can
         // only come from x.
         std::vector<std::uint8_t> frame(800 * 480 * 3);
         SendOptions options;
         options.x = 1;
         encode(Picture::rgb(frame, 800, 480), options);
       },
       ErrorCode::usage, "cannot be moved"},
      {"no panel there", [](const TempDir&) { Bus::virtualPanels({"instant", 2}).open(Selector::port("3-1")); },
       ErrorCode::noPanel, "port 3-1"},
      {"device number 0", [](const TempDir&) { Selector::parse("0"); }, ErrorCode::usage, "numbered from 1"},
      {"empty serial", [](const TempDir&) { Selector::parse("serial:"); }, ErrorCode::usage, "serial number after"},
  };
  // Reaching the line after the call means nothing was thrown, which is a failure too. An
  // exception of another type is not caught here, and GoogleTest reports it as a failure of the
  // whole test.
  for (const ErrorCase& c : cases) {
    TempDir dir;
    try {
      c.call(dir);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const PanelError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << c.name << ": " << error.what();
    }
  }
}

// The form of the text decides the kind: a "serial:" prefix, which text() leaves out, a bare
// number, or a bus and port joined by a dash. Positions count from 1.
TEST(LibraryPanels, SelectorsTakeWhatDeviceTakes) {
  EXPECT_EQ(Selector::parse("serial:VP0002").by(), Selector::By::serial);
  EXPECT_EQ(Selector::parse("serial:VP0002").text(), "VP0002");
  EXPECT_EQ(Selector::parse("2").by(), Selector::By::index);
  EXPECT_EQ(Selector::parse("2").position(), 2);
  EXPECT_EQ(Selector::parse("1-2.3").by(), Selector::By::port);
  EXPECT_EQ(Selector::parse("1-2.3").text(), "1-2.3");
}

TEST(LibraryPanels, ListShowsBothVirtualPanelsWithPortAndSerial) {
  const Bus bus = Bus::virtualPanels({"instant", 2});
  const std::vector<PanelInfo> panels = bus.list();
  ASSERT_EQ(panels.size(), 2u);
  // The loop counts from 0 but the panels from 1: the first is index 1 on port 1-1 with serial
  // VP0001.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(panels[i].index, i + 1);
    EXPECT_EQ(panels[i].port, "1-" + std::to_string(i + 1));
    EXPECT_EQ(panels[i].serial, "VP000" + std::to_string(i + 1));
    EXPECT_TRUE(panels[i].openable);
  }
}

TEST(LibraryPanels, ARefusedPanelIsListedWithReasonAndOpenSaysWhy) {
  const Bus bus = Bus::virtualPanels({"instant", 1});
  // BusAccess reaches behind the public API to the simulated device. The failure is set before
  // list(), which must still show the panel, only marked as not openable.
  BusAccess::virtualBackend(bus)->device(0).setOpenFailure(link::OpenFailure::permission);
  const std::vector<PanelInfo> panels = bus.list();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_FALSE(panels[0].openable);
  EXPECT_EQ(panels[0].failure, "permission");
  EXPECT_NE(panels[0].reason.find("deny access"), std::string::npos) << panels[0].reason;
  EXPECT_NE(panels[0].advice.find("udev rule"), std::string::npos) << panels[0].advice;
  try {
    bus.open();
    ADD_FAILURE() << "opened a refused panel";
  } catch (const PanelError& error) {
    // The code is cannotOpen, not noPanel: the panel was found but refused, and the message must
    // carry the same advice as the listing.
    EXPECT_EQ(error.code(), ErrorCode::cannotOpen);
    EXPECT_NE(std::string(error.what()).find("udev rule"), std::string::npos) << error.what();
  }
}

// Bytes step by 7 modulo 256, so the pattern repeats only after 256 bytes and shifted data shows.
// Seed 3 gives 3, 10, 17; pictures with different seeds differ in every byte.
std::vector<std::uint8_t> fullPicture(std::uint8_t seed) {
  std::vector<std::uint8_t> rgb(800 * 480 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return rgb;
}

// What a virtual panel shows when no picture has reached it: a zero word for each pixel.
const std::vector<std::uint16_t> kBlack(800 * 480, 0);

struct ChoiceCase {
  Selector which;
  int shows;  // the panel that gets the picture
};

TEST(LibraryPanels, ThePanelChosenGetsThePictureAndTheOtherNothing) {
  const ChoiceCase cases[] = {{Selector(), 1},
                              {Selector::port("1-2"), 2},
                              {Selector::serial("VP0001"), 1},
                              {Selector::serial("VP0002"), 2},
                              {Selector::index(2), 2},
                              {Selector::parse("serial:VP0002"), 2}};
  const std::vector<std::uint8_t> rgb = fullPicture(3);
  // Encoded once as the expected content, since the choice of panel must not alter the picture.
  const std::vector<std::uint16_t> words = wordsOf(encode(Picture::rgb(rgb, 800, 480)));
  for (const ChoiceCase& c : cases) {
    // A new bus for each case, so a picture left by the case before cannot make this one pass.
    const Bus bus = Bus::virtualPanels({"instant", 2});
    Panel panel = bus.open(c.which);
    EXPECT_EQ(panel.info().port, "1-" + std::to_string(c.shows)) << c.which.describe();
    EXPECT_EQ(panel.info().speed, "unknown") << "an instant link has no real counterpart";
    EXPECT_TRUE(panel.send(Picture::rgb(rgb, 800, 480)));
    EXPECT_EQ(bus.shown(c.shows), words) << c.which.describe();
    // 3 minus the chosen number is the other panel: 1 gives 2 and 2 gives 1.
    EXPECT_EQ(bus.shown(3 - c.shows), kBlack) << c.which.describe();
  }
}

TEST(LibraryPanels, SettingsGoToThePanelAndComeBack) {
  const Bus bus = Bus::virtualPanels({"instant", 1});
  Panel panel = bus.open();
  SettingsChange change;
  change.contrast = 90;
  EXPECT_EQ(panel.set(change), (Settings{0, 90, 0}));
  // Cleared so that the second change names brightness alone. The 90 expected next must then come
  // from what was kept, not from being sent again.
  change = {};
  change.brightness = 200;
  EXPECT_EQ(panel.set(change), (Settings{200, 90, 0}));
  EXPECT_EQ(panel.status(), (Settings{200, 90, 0}));
  // Read from the simulated panel itself, so settings merely remembered on the program's side
  // would not be enough.
  EXPECT_EQ(BusAccess::virtualBackend(bus)->device(0).panel().settings(), (DisplaySettings{200, 90, 0}));
}

TEST(LibraryPanels, AFrameCutOffByTheEndOfTheLinkRaises) {
  // Unplugged once this many pixel bytes are in: in the middle, and with only the last chunk to go.
  for (const std::uint64_t cutAt : {std::uint64_t{9} * 16384, std::uint64_t{46} * 16384}) {
    // The full frame is 768,000 pixel bytes. The cuts fall at 147,456 and at 753,664, the latter
    // leaving 14,336, less than one 16,384-byte chunk. The bus is declared before the panel and so
    // outlives it.
    const Bus bus = Bus::virtualPanels({"instant", 1});
    Panel panel = bus.open();
    link::VirtualDevice& device = BusAccess::virtualBackend(bus)->device(0);
    // The test is for equality, so the count must stand at exactly cutAt on one of the observer's
    // calls; a changed chunk size could step over it and the link would never be cut.
    device.panel().setObserver([&device, cutAt] {
      if (device.panel().pixelBytesReceived() == cutAt) device.unplug();
    });
    try {
      panel.send(Picture::rgb(fullPicture(5), 800, 480));
      ADD_FAILURE() << "a frame cut off after " << cutAt << " bytes passed for sent";
    } catch (const PanelError& error) {
      EXPECT_EQ(error.code(), ErrorCode::failed) << error.what();
    }
    device.panel().setObserver({});
    // The count must still be at the cut: nothing may arrive once the device is unplugged.
    EXPECT_EQ(device.panel().pixelBytesReceived(), cutAt);
  }
}

TEST(LibraryPanels, ASendStoppedBetweenTransfersLeavesTheLinkUsable) {
  const Bus bus = Bus::virtualPanels({"full", 1});
  Panel panel = bus.open();
  int reports = 0;
  // The callback answers true to reports 1 and 2 and false to the third, which stops the send. A
  // stop asked for this way returns false and does not throw, unlike a lost link.
  EXPECT_FALSE(panel.send(Picture::rgb(fullPicture(1), 800, 480), {}, [&](int) { return ++reports < 3; }));
  EXPECT_EQ(reports, 3);
  const link::VirtualPanel& shown = BusAccess::virtualBackend(bus)->device(0).panel();
  EXPECT_LT(shown.pixelBytesReceived(), 800u * 480 * 2);

  // The next frame goes out whole over a fresh link, and only it is shown.
  const std::vector<std::uint8_t> small(40 * 30 * 3, 0x80);
  SendOptions options;
  options.x = 5;
  EXPECT_TRUE(panel.send(Picture::rgb(small, 40, 30), options));
  // No pending bytes and no protocol errors mean the panel did not take the new frame's data as
  // the rest of the abandoned one.
  EXPECT_EQ(shown.pixelBytesPending(), 0u);
  EXPECT_EQ(shown.protocolErrors(), 0u);
  const std::vector<std::uint16_t> words = wordsOf(encode(Picture::rgb(small, 40, 30), options));
  // With x at 5 the 40 x 30 picture covers columns 5 to 44 and rows 0 to 29, so its first and last
  // words belong at those two corners.
  EXPECT_EQ(shown.pixel(5, 0), words.front());
  EXPECT_EQ(shown.pixel(44, 29), words.back());
  EXPECT_EQ(panel.status(), Settings{});
}

}  // namespace
}  // namespace usbpanel
