// SPDX-License-Identifier: MIT
// The virtual panel's transcript of transfers and its snapshot of the framebuffer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/error.h"
#include "link/usb_device.h"
#include "link/virtual/framebuffer_image.h"
#include "link/virtual/link_speed.h"
#include "support/manual_clock.h"
#include "link/virtual/virtual_backend.h"
#include "support/panel_transfers.h"
#include "support/virtual_panel_fixture.h"

namespace usbpanel::link {
namespace {

using namespace std::chrono_literals;
using testing::parameterCommand;

// Takes the characters without a terminating zero: "abc" gives 3 bytes.
Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// --- Transcript ------------------------------------------------------------------------------------

TEST_F(VirtualPanelTest, TranscriptHasOneJsonLinePerTransfer) {
  std::ostringstream transcript;
  backend_.writeTranscriptTo(transcript);
  ASSERT_TRUE(send(pictureCommand(0, 0, 50, 1)));  // 100 pixel bytes to come, taken below
  // Half a millisecond in the step shows that the transcript keeps fractions in t_ms.
  clock_.advance(12500us);
  Bytes abc = textBytes("abc");
  Bytes step = parameterCommand('a', 'b', 'c');  // between chunks
  ASSERT_TRUE(transfer(*out_, step).completed);
  // Exactly the 100 bytes the 50 x 1 picture waits for. With the values 0 to 99, the head can be
  // checked byte by byte.
  Bytes longer(100);
  for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(transfer(*out_, longer).completed);
  panel_->shortStatusReads(3);
  std::array<std::uint8_t, 64> report{};
  ASSERT_TRUE(transfer(*in_, report.data(), report.size()).completed);
  panel_->failTransfer(panel_->transfersStarted() + 1);
  EXPECT_FALSE(transfer(*out_, abc).completed);
  // Six transfers are made, but the probe after the stop must leave no line, so five entries are
  // expected.
  backend_.stopTranscript();
  ASSERT_TRUE(send(Bytes{0}));

  std::istringstream lines(transcript.str());
  // Ordered JSON keeps the keys as written; plain nlohmann::json would sort them and hide their
  // order.
  std::vector<nlohmann::ordered_json> entries;
  for (std::string line; std::getline(lines, line);) entries.push_back(nlohmann::ordered_json::parse(line));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0]["len"], 64);
  // Drops the picture command, so indexes 0 to 3 are the parameter command, the pixels, the status
  // read and the failed transfer.
  entries.erase(entries.begin());

  std::vector<std::string> keys;
  for (const auto& [key, value] : entries[0].items()) keys.push_back(key);
  // An ordinary transfer has just these keys; ok appears for the failed one, so a reader must take
  // its absence as success.
  EXPECT_THAT(keys, ::testing::ElementsAre("t_ms", "dir", "len", "head", "sha256"));
  EXPECT_DOUBLE_EQ(entries[0]["t_ms"].get<double>(), 12.5);
  EXPECT_EQ(entries[0]["dir"], "out");
  EXPECT_EQ(entries[0]["len"], 64);
  // Code 01 and the settings 61 62 63 take 8 hex digits; 120 zeros bring the head to 128 digits,
  // all 64 bytes.
  EXPECT_EQ(entries[0]["head"], "01616263" + std::string(120, '0'));
  EXPECT_EQ(entries[0]["sha256"], "78009fb46d7e13128626432d72ae85792661adf7f22e874fba6b256025ba8bc1");

  std::string head;
  for (int i = 0; i < 64; ++i) {
    // Two hex digits and the terminating zero that snprintf writes.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", i);
    head += digits;
  }
  EXPECT_EQ(entries[1]["len"], 100);
  EXPECT_EQ(entries[1]["head"], head) << "the head stops at 64 bytes";
  EXPECT_EQ(entries[1]["sha256"], "bce0aff19cf5aa6a7469a30d61d04e4376e4bbf6381052ee9e7f33925c954d52");

  EXPECT_EQ(entries[2]["dir"], "in");
  EXPECT_EQ(entries[2]["len"], 3) << "an in transfer shows the bytes delivered";
  // The limit of 3 delivers the leading 0 and the first two settings, 0x61 and 0x62; the third is
  // cut off.
  EXPECT_EQ(entries[2]["head"], "006162") << "the settings of the step";
  EXPECT_EQ(entries[2]["sha256"], "0bd1da9a5f5b14af2582b166258257e416ea3e6a25dfbf3e809e662e0ffd6542");
  EXPECT_FALSE(entries[2].contains("ok"));

  EXPECT_EQ(entries[3]["ok"], false);
  EXPECT_EQ(entries[3]["len"], 3) << "a failed out transfer shows what the host handed over";
}

TEST(VirtualTranscript, GoesToAFileAndReportsOneThatCannotBeCreated) {
  // Of this process alone: a file another run left must not pass for this one's.
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("virtual_transcript_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ManualClock clock;
  {
    VirtualBackend backend(clock);
    backend.addPanel();
    // The parent folder does not exist. The failure is thrown at once and leaves the backend able
    // to take another path.
    EXPECT_THROW(backend.writeTranscriptTo(folder / "missing" / "t.jsonl"), Error);
    backend.writeTranscriptTo(folder / "t.jsonl");
    std::unique_ptr<UsbDevice> object = backend.createDevice();
    ASSERT_TRUE(object->open(0));
    Bytes probe{0};
    ASSERT_TRUE(transfer(*object->endpoints()[2], probe).completed);
    EXPECT_FALSE(std::filesystem::exists(folder / "t.jsonl")) << "put in place only when finished";
    // Until this call the target name does not exist, so a reader cannot mistake a half-written
    // transcript for a complete one.
    backend.finishTranscript();
  }
  std::ifstream file(folder / "t.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(file, line));
  EXPECT_EQ(nlohmann::json::parse(line)["head"], "00");
  // One transfer was made, so there must be no second line.
  EXPECT_FALSE(std::getline(file, line));
  file.close();
  std::filesystem::remove_all(folder);
}

// --- Snapshot --------------------------------------------------------------------------------------

struct WidenCase {
  // Red is in the low 5 bits, green in the middle 6 and blue in the top 5, which is why 0x001f is
  // pure red.
  std::uint16_t word;
  Rgb rgb;
};

// Widening repeats a channel's top bits in the freed low bits, so full scale reaches 255. For
// 0x8410, red and blue are 16: 16 * 8 + 16 / 4 = 132. Green is 32: 32 * 4 + 32 / 16 = 130.
const WidenCase kWidenCases[] = {
    {0x0000, {0, 0, 0}},       {0xffff, {255, 255, 255}}, {0x001f, {255, 0, 0}},
    {0x07e0, {0, 255, 0}},     {0xf800, {0, 0, 255}},     {0x0821, {8, 4, 8}},
    {0x8410, {132, 130, 132}}, {0x0400, {0, 130, 0}},
};

TEST(FramebufferImage, WordsWidenByBitReplication) {
  for (const WidenCase& c : kWidenCases) {
    const Rgb rgb = widenPixelWord(c.word);
    // The channels go through int so that they print as numbers, not characters.
    EXPECT_EQ(rgb, c.rgb) << std::hex << c.word << ": " << std::dec << int{rgb.r} << "," << int{rgb.g} << ","
                          << int{rgb.b};
  }
}

TEST_F(VirtualPanelTest, SnapshotIsAnRgbPngOfTheFramebuffer) {
  constexpr int kX = 10, kY = 20;
  const int count = static_cast<int>(std::size(kWidenCases));
  // One pixel per case makes an 8 x 1 picture of 16 bytes, short of a full chunk, so no empty
  // transfer has to follow.
  ASSERT_TRUE(send(pictureCommand(kX, kY, static_cast<std::uint16_t>(count), 1)));
  Bytes stream;
  for (const WidenCase& c : kWidenCases) {
    stream.push_back(static_cast<std::uint8_t>(c.word & 0xff));
    stream.push_back(static_cast<std::uint8_t>(c.word >> 8));
  }
  ASSERT_TRUE(send(stream));

  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "virtual_panel_snapshot.png";
  panel_->panel().saveSnapshot(path);
  png_image image{};
  // libpng's simplified API refuses an image whose version is not set, and expects the other
  // fields zeroed.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  EXPECT_EQ(image.width, 800u);
  EXPECT_EQ(image.height, 480u);
  // After the header is read, format describes the file itself, so this has to be checked before
  // the next assignment.
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB)) << "8-bit RGB, no alpha";
  // From here format names the layout wanted in memory; PNG_IMAGE_SIZE uses it to size the buffer.
  image.format = PNG_FORMAT_RGB;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;

  const auto at = [&pixels](int x, int y) {
    // Three bytes per pixel in rows without padding: (10, 20) starts at byte (20 * 800 + 10) * 3 =
    // 48,030.
    const std::size_t i = (static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)) * 3;
    return Rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  for (int i = 0; i < count; ++i) EXPECT_EQ(at(kX + i, kY), kWidenCases[i].rgb) << "pixel " << i;
  // Directly below the white case, so a picture that spilled into a second row would show here.
  EXPECT_EQ(at(kX + 1, kY + 1), Rgb{});
  EXPECT_EQ(at(799, 479), Rgb{});
  // The panel's own RGB conversion must match the decoded file byte for byte.
  EXPECT_EQ(panel_->panel().framebufferRgb(), Bytes(pixels.begin(), pixels.end()));

  EXPECT_THROW(panel_->panel().saveSnapshot(path.parent_path() / "missing" / "s.png"), Error);
  // The conversion takes a whole framebuffer only; 10 words are not 800 * 480.
  EXPECT_THROW(framebufferRgb(std::vector<std::uint16_t>(10)), Error);
}

}  // namespace
}  // namespace usbpanel::link
