// SPDX-License-Identifier: MIT
// The virtual panel's model of the panel: commands, settings, status reads and the picture stream it shows.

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
using testing::Outcome;
using testing::parameterCommand;

// --- Panel model -----------------------------------------------------------------------------------

TEST_F(VirtualPanelTest, ProbeIsAcceptedAndChangesNothing) {
  // The probe is a single 0 byte. It counts as a transfer but leaves the settings and the
  // generation alone.
  Bytes probe{0};
  const Outcome outcome = transfer(*out_, probe);
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.moved, 1u);
  EXPECT_EQ(panel_->panel().settings(), DisplaySettings{});
  EXPECT_EQ(panel_->panel().generation(), 0u);
  EXPECT_EQ(panel_->panel().transferCount(), 1u);
}

TEST_F(VirtualPanelTest, ParameterCommandSetsSettingsThatStatusReadsReport) {
  int notifications = 0;
  panel_->panel().setObserver([&notifications] { ++notifications; });
  ASSERT_TRUE(send(parameterCommand(0x81, 0x40, 0xff)));
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{0x81, 0x40, 0xff}));

  // Filled with 0xee so that the comparison of all 64 bytes also proves the zeros were delivered,
  // not left over.
  std::array<std::uint8_t, 64> report;
  report.fill(0xee);
  const Outcome outcome = transfer(*in_, report.data(), report.size());
  ASSERT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.moved, 64u);
  // The report is a 0, the three settings in bytes 1 to 3, then 60 zeros.
  std::array<std::uint8_t, 64> expected{};
  expected[1] = 0x81;
  expected[2] = 0x40;
  expected[3] = 0xff;
  EXPECT_EQ(report, expected);

  // Only the command changed what a window shows.
  EXPECT_EQ(notifications, 1);
  // The generation moves with changes to what is shown: one for the command, none for the status
  // read.
  EXPECT_EQ(panel_->panel().generation(), 1u);
}

TEST_F(VirtualPanelTest, StatusReadDeliversNoMoreThanAskedOrThanTheReportHolds) {
  ASSERT_TRUE(send(parameterCommand(1, 2, 3)));
  // Longer than the 64-byte report, so that the second read asks for more than there is.
  std::array<std::uint8_t, 100> buffer;
  buffer.fill(0xee);
  // The request is the smaller limit here: bytes 0 and 1 arrive and byte 2 keeps its filling.
  Outcome outcome = transfer(*in_, buffer.data(), 2);
  EXPECT_EQ(outcome.moved, 2u);
  EXPECT_EQ(buffer[1], 1);
  EXPECT_EQ(buffer[2], 0xee);

  outcome = transfer(*in_, buffer.data(), buffer.size());
  EXPECT_EQ(outcome.moved, 64u);
  EXPECT_EQ(buffer[3], 3);
  EXPECT_EQ(buffer[63], 0);
  // The report ends at byte 63; the rest of the longer buffer is not padded.
  EXPECT_EQ(buffer[64], 0xee);
}

TEST_F(VirtualPanelTest, WhenIdleOnlyTheProbeAndCommandsAreTakenAndAnythingElseIsAProtocolError) {
  // Known settings first: if a rejected packet with 7s took effect, the 9s checked at the end
  // would be gone.
  ASSERT_TRUE(send(parameterCommand(9, 9, 9)));
  Bytes unknown = parameterCommand(7, 7, 7);
  // A full 64-byte packet with a code other than 1 (parameters) or 2 (picture) is no command.
  unknown[0] = 3;
  Bytes wrongLength = parameterCommand(7, 7, 7);
  wrongLength.resize(63);
  // Braces list the bytes and parentheses give a count: Bytes{0} is the one-byte probe, Bytes(65,
  // 1) is 65 bytes of value 1. The latter starts with a valid code but is one byte too long, and
  // the 16,384 bytes are a full chunk with no picture waiting for it.
  struct Case {
    Bytes bytes;
    bool protocolError;
  } cases[] = {{Bytes{0}, false}, {unknown, true}, {wrongLength, true}, {Bytes{}, true}, {Bytes{1, 7, 7, 7}, true},
               {Bytes(65, 1), true}, {Bytes(16384, 2), true}};
  std::uint64_t errors = 0;
  for (const Case& c : cases) {
    Bytes bytes = c.bytes;
    const Outcome outcome = transfer(*out_, bytes);
    // A protocol error is the panel's judgement, not a failure of the transfer, so the host sees
    // success.
    EXPECT_TRUE(outcome.completed) << bytes.size() << " bytes: the bus carries it all the same";
    EXPECT_EQ(outcome.moved, bytes.size());
    if (c.protocolError) ++errors;
    // The total is checked after each case, so a wrong verdict is pinned to the transfer that
    // caused it; it ends at 6.
    EXPECT_EQ(panel_->panel().protocolErrors(), errors) << bytes.size() << " bytes";
    EXPECT_EQ(panel_->panel().transfers().back().protocolError, c.protocolError) << bytes.size() << " bytes";
  }
  EXPECT_EQ(panel_->panel().protocolErrors(ProtocolRule::noSuchTransfer), errors);
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{9, 9, 9}));
  EXPECT_EQ(panel_->panel().pixelBytesReceived(), 0u);
  EXPECT_EQ(panel_->panel().framebuffer(), std::vector<std::uint16_t>(800 * 480, 0));
  // One command and seven cases make 8.
  EXPECT_EQ(panel_->panel().transferCount(), 1u + std::size(cases)) << "the 0-byte transfer is a transfer too";
}

// The panel's states, each driven by a sequence of transfers; judged by the picture it then shows.
struct StreamCase {
  // Becomes the test name's suffix, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<Bytes> transfers;
  std::vector<std::pair<int, std::uint16_t>> row0;  // expected words at (x, 0); the rest of row 0 black
  std::vector<std::pair<int, std::uint16_t>> row1;  // and at (x, 1)
  // Pixel bytes announced by the current picture command that have not arrived when the sequence
  // ends.
  std::uint64_t pending;
  std::uint64_t protocolErrors;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Turns pixel words into stream bytes, low byte first as the panel reads them: 0x1234 becomes 34
// 12.
Bytes words(std::initializer_list<std::uint16_t> values) {
  Bytes bytes;
  for (const std::uint16_t word : values) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return bytes;
}

// Yields two bytes per word, so a count of 8192 makes a full chunk of 16,384 bytes.
Bytes repeatedWord(std::uint16_t word, std::size_t count) {
  Bytes bytes;
  for (std::size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return bytes;
}

// Lists neighbouring pixels of a single row. It does not wrap, and the test indexes an 800-word
// row with the result unchecked, so from + count must not exceed 800.
std::vector<std::pair<int, std::uint16_t>> run(int from, std::uint16_t word, int count) {
  std::vector<std::pair<int, std::uint16_t>> pixels;
  for (int i = 0; i < count; ++i) pixels.emplace_back(from + i, word);
  return pixels;
}

// Each parameter runs as its own test on a fresh fixture, so no case inherits a stream left
// pending by another.
class PanelStreamTest : public VirtualPanelTest, public ::testing::WithParamInterface<StreamCase> {};

// Sends one case's transfers in order, then judges the panel by its first two rows, the bytes
// still pending and the error count. The transcript is counted separately, so the panel's total
// and the marks in its log must agree.
TEST_P(PanelStreamTest, EachTransferIsTakenByItsLengthAndTheStateItMeets) {
  const StreamCase& c = GetParam();
  std::ostringstream transcript;
  backend_.writeTranscriptTo(transcript);
  for (const Bytes& bytes : c.transfers) {
    Bytes copy = bytes;
    // Holds for the transfers that break the protocol as well, since the bus completes them.
    ASSERT_TRUE(transfer(*out_, copy).completed);
  }
  for (int row = 0; row < 2; ++row) {
    // Pixels a case does not list must be black, so stray pixels fail as surely as missing ones.
    std::vector<std::uint16_t> expected(800, 0);
    for (const auto& [x, word] : row == 0 ? c.row0 : c.row1) expected[static_cast<std::size_t>(x)] = word;
    std::vector<std::uint16_t> shown;
    for (int x = 0; x < 800; ++x) shown.push_back(panel_->panel().pixel(x, row));
    EXPECT_EQ(shown, expected) << "row " << row;
  }
  EXPECT_EQ(panel_->panel().pixelBytesPending(), c.pending);
  EXPECT_EQ(panel_->panel().protocolErrors(), c.protocolErrors);
  backend_.stopTranscript();
  std::istringstream lines(transcript.str());
  std::uint64_t marked = 0;
  for (std::string line; std::getline(lines, line);) {
    // Lines without the key count as free of errors.
    if (nlohmann::json::parse(line).value("protocol_error", false)) ++marked;
  }
  EXPECT_EQ(marked, c.protocolErrors) << "the transcript marks each protocol error";
}

// 800 x 11 pixels: a full chunk of 16,384 bytes (rows 0 to 10 and a bit), then 1,216 bytes.
constexpr std::uint16_t kRows = 11;
// 8192 words fill rows 0 to 9 (8000 pixels) and 192 pixels of row 10, so this chunk alone colours
// both rows the test looks at.
const Bytes kFirstChunk = repeatedWord(0x1111, 8192);
// The remaining 800 - 192 = 608 pixels of row 10. They lie below the rows checked, so their
// arrival shows only in the pending and error counts.
const Bytes kRemainder = repeatedWord(0x2222, 608);

// A frame takes chunks of exactly 16,384 bytes, then exactly what is left. Other lengths are
// errors that consume nothing: 17,600 bytes at once leave 17,600 pending, and 600 + 616 bytes do
// not pass for a remainder of 1,216. After a probe the frame is gone, so the remainder that
// follows is the error. A 64 x 128 picture is 16,384 bytes, one filled chunk, and stays unfinished
// until an empty transfer ends it, although nothing is pending.
INSTANTIATE_TEST_SUITE_P(
    States, PanelStreamTest,
    ::testing::Values(
        StreamCase{"TheHostsChunksAreTaken",
                   {pictureCommand(0, 0, 800, kRows), kFirstChunk, kRemainder},
                   run(0, 0x1111, 800),
                   run(0, 0x1111, 800),
                   0,
                   0},
        StreamCase{"ProbeDropsTheFrameInProgress",
                   {pictureCommand(0, 0, 800, kRows), kFirstChunk, Bytes{0}, kRemainder},
                   run(0, 0x1111, 800),
                   run(0, 0x1111, 800),
                   0,
                   1},
        StreamCase{"PictureCommandMidStreamLeavesTheFrameUnfinishedAndOpensItsOwn",
                   {pictureCommand(0, 0, 800, kRows), kFirstChunk, pictureCommand(10, 1, 2, 1), words({0x5555, 0x6666})},
                   run(0, 0x1111, 800),
                   [] {
                     // The interrupted frame's pixels stay on the canvas; the new 2 x 1 picture at
                     // (10, 1) replaces only columns 10 and 11.
                     auto row = run(0, 0x1111, 800);
                     row[10].second = 0x5555;
                     row[11].second = 0x6666;
                     return row;
                   }(),
                   0,
                   1},
        // Exactly 64 bytes expected: they are the frame's end, whatever they look like.
        StreamCase{"SixtyFourBytesThatEndTheFrameArePixels",
                   {pictureCommand(0, 0, 32, 1), pictureCommand(0, 1, 1, 1)},
                   // Its words: the code, then y, width, height and packet count (1 each) at words 5 to 8.
                   {{0, 0x0002}, {5, 1}, {6, 1}, {7, 1}, {8, 1}},
                   {},
                   0,
                   0},
        StreamCase{"ParameterCommandBetweenChunksIsTakenAndTheFrameGoesOn",
                   {pictureCommand(0, 0, 800, kRows), kFirstChunk, parameterCommand(0x10, 0x20, 0x30), kRemainder},
                   run(0, 0x1111, 800),
                   run(0, 0x1111, 800),
                   0,
                   0},
        StreamCase{"ChunksOfAnotherLengthAreProtocolErrorsAndLeaveTheStreamAsItWas",
                   {pictureCommand(0, 0, 800, kRows), repeatedWord(0x3333, 4096), repeatedWord(0x3333, 256), kFirstChunk,
                    kRemainder},
                   run(0, 0x1111, 800),
                   run(0, 0x1111, 800),
                   0,
                   2},
        StreamCase{"TheWholeStreamInOneTransferIsAProtocolError",
                   {pictureCommand(0, 0, 800, kRows), repeatedWord(0x4444, 8800)},
                   {},
                   {},
                   17600,
                   1},
        StreamCase{"ARemainderInTwoPiecesIsAProtocolError",
                   {pictureCommand(0, 0, 800, kRows), kFirstChunk, repeatedWord(0x2222, 300), repeatedWord(0x2222, 308)},
                   run(0, 0x1111, 800),
                   run(0, 0x1111, 800),
                   1216,
                   2},
        StreamCase{"AFilledLastChunkIsFollowedByAnEmptyTransfer",
                   {pictureCommand(0, 0, 64, 128), repeatedWord(0x0101, 8192), Bytes{}},
                   run(0, 0x0101, 64),
                   run(0, 0x0101, 64),
                   0,
                   0},
        StreamCase{"AMissingEmptyTransferLeavesTheFrameUnfinished",
                   {pictureCommand(0, 0, 64, 128), repeatedWord(0x0101, 8192), pictureCommand(0, 0, 1, 1), words({0x7777})},
                   [] {
                     // The next command abandons the frame that lacked its empty transfer, at the
                     // cost of one error. Its own single pixel then overwrites (0, 0) and needs no
                     // empty transfer, as 2 bytes do not fill a chunk.
                     auto row = run(0, 0x0101, 64);
                     row[0].second = 0x7777;
                     return row;
                   }(),
                   run(0, 0x0101, 64),
                   0,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlacementCase {
  const char* name;
  // In pixels; the rectangle may reach past the 800 x 480 canvas or lie wholly outside it.
  int x, y, width, height;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PicturePlacementTest : public VirtualPanelTest, public ::testing::WithParamInterface<PlacementCase> {};

// Sends a picture whose words depend on the position inside it, then compares the whole canvas:
// the pattern within the rectangle, black everywhere else.
TEST_P(PicturePlacementTest, StreamLandsAtItsRectangleAndWhatFallsOffTheCanvasIsDropped) {
  const PlacementCase& c = GetParam();
  sendPicture(c.x, c.y, c.width, c.height);

  const std::vector<std::uint16_t> framebuffer = panel_->panel().framebuffer();
  ASSERT_EQ(framebuffer.size(), 800u * 480u);
  int mismatches = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 800; ++x) {
      // Only canvas positions are visited, so clipped columns have no expected value. For x = 797
      // and width 6, columns 797 to 799 are inside; a wrap would show as pixels at the left edge,
      // where black is expected.
      const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
      const std::uint16_t expected = inside ? patternWord(x - c.x, y - c.y) : 0;
      // The counter goes up for each mismatch, but only the first five are reported, so a
      // misplaced picture does not flood the log with up to 384,000 lines.
      if (framebuffer[static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)] != expected &&
          ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Clipped pixels count as received: the 6 x 3 picture at the right edge counts 36 bytes although
  // only 9 of its 18 pixels land.
  EXPECT_EQ(panel_->panel().pixelBytesReceived(), static_cast<std::uint64_t>(c.width) * c.height * 2);
  EXPECT_EQ(panel_->panel().pixelBytesPending(), 0u);
}

// TallerThanAChunk has 30 * 400 * 2 = 24,000 bytes, so it spans more than one chunk.
// BottomRightCorner keeps 10 x 10 of its 20 x 20 pixels.
INSTANTIATE_TEST_SUITE_P(
    Placements, PicturePlacementTest,
    ::testing::Values(PlacementCase{"WholePanel", 0, 0, 800, 480},
                      PlacementCase{"SmallPicture", 10, 20, 100, 50},
                      PlacementCase{"TallerThanAChunk", 5, 0, 30, 400},
                      PlacementCase{"RightEdgeDoesNotWrapIntoTheNextRow", 797, 100, 6, 3},
                      PlacementCase{"BottomRightCorner", 790, 470, 20, 20},
                      PlacementCase{"EntirelyOffTheCanvas", 900, 10, 4, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualPanelTest, BytesOfAPendingPictureAreNeverCommands) {
  // A 32 x 1 picture whose 64 bytes look just like a parameter command.
  ASSERT_TRUE(send(pictureCommand(0, 0, 32, 1)));
  // The picture still waits for 32 * 2 = 64 bytes, exactly a command's length, so the pending
  // stream takes precedence over the command code.
  ASSERT_TRUE(send(parameterCommand(0xff, 0xff, 0xff)));
  EXPECT_EQ(panel_->panel().settings(), DisplaySettings{});
  // The packet begins 01 ff ff ff; with the low byte first, that gives the words 0xff01 and
  // 0xffff.
  EXPECT_EQ(panel_->panel().pixel(0, 0), 0xff01);
  EXPECT_EQ(panel_->panel().pixel(1, 0), 0xffff);
  EXPECT_EQ(panel_->panel().pixelBytesPending(), 0u);

  // Once the picture is complete, the next packet is a command again.
  ASSERT_TRUE(send(parameterCommand(5, 6, 7)));
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{5, 6, 7}));
}

TEST_F(VirtualPanelTest, OnlyTransfersThatBroughtPixelsNotifyAndAnEmptyPictureExpectsNothing) {
  int notifications = 0;
  panel_->panel().setObserver([&notifications] { ++notifications; });
  // 64 * 128 * 2 = 16,384 bytes fill the one chunk, so an empty transfer has to end the frame.
  ASSERT_TRUE(send(pictureCommand(0, 0, 64, 128)));
  ASSERT_TRUE(send(Bytes(16384, 0x12)));
  ASSERT_TRUE(send(Bytes{}));
  EXPECT_EQ(panel_->panel().pixelBytesReceived(), 16384u);
  // The picture command did not notify either; the single call came from the chunk.
  EXPECT_EQ(notifications, 1) << "the 0-byte transfer brought no pixels";

  // A picture command for an empty picture expects nothing; its 0-byte transfer is just taken.
  ASSERT_TRUE(send(pictureCommand(0, 0, 0, 0)));
  // With no picture command before it, an empty transfer is a protocol error; here the empty
  // picture accounts for it.
  ASSERT_TRUE(send(Bytes{}));
  EXPECT_EQ(panel_->panel().pixelBytesPending(), 0u);
  EXPECT_EQ(panel_->panel().protocolErrors(), 0u);
  // Columns run from 0 to 799, so 800 is the first one refused.
  EXPECT_THROW(panel_->panel().pixel(800, 0), Error);
}

TEST_F(VirtualPanelTest, SettingTheObserverWaitsForACallInProgress) {
  // The flags fix the order: inside says the observer has begun, release lets it end, and cleared
  // is set once setObserver has returned. If the observer finds cleared set while it is still
  // running, the clear did not wait for it.
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::atomic<bool> cleared{false};
  std::atomic<bool> ranPastTheClear{false};
  std::atomic<int> calls{0};
  panel_->panel().setObserver([&] {
    ++calls;
    inside = true;
    while (!release) std::this_thread::yield();
    // Its owner may go once the clear has returned: the call must be over by then.
    if (cleared) ranPastTheClear = true;
  });
  // The command's observer call blocks until release is set, so the command needs a thread of its
  // own.
  std::thread worker([this] { send(parameterCommand(1, 2, 3)); });
  while (!inside) std::this_thread::yield();
  // The clear blocks until the observer returns, and only the main thread sets release. Clearing
  // on the main thread would therefore deadlock.
  std::thread owner([&] {
    panel_->panel().setObserver(nullptr);
    cleared = true;
  });
  std::this_thread::sleep_for(50ms);  // room for a clear that does not wait to return
  release = true;
  owner.join();
  worker.join();
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(ranPastTheClear);
  // Without an observer, commands still take effect; the call count stays at 1 while the settings
  // change.
  ASSERT_TRUE(send(parameterCommand(4, 5, 6)));
  EXPECT_EQ(calls, 1) << "no call after the clear";
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{4, 5, 6}));
}

}  // namespace
}  // namespace usbpanel::link
