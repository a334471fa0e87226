// SPDX-License-Identifier: MIT
// The virtual panel back end: its device list, the panel model behind the endpoints, the speed model,
// the injected faults, the transcript and the snapshot.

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

namespace usbpanel::link {
namespace {

using testing::ManualClock;

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Outcome;
using testing::parameterCommand;
using testing::pictureCommand;
using testing::transfer;

// Tests that drive an endpoint directly wait this long. On the manual clock the wait costs no real
// time. The never-completing read expects the clock to stand at exactly this value after a plain
// transfer(), so that helper's default timeout has to stay equal to it.
constexpr auto kTimeout = 2000ms;

// Copies the characters without a terminating zero: "abc" becomes 3 bytes, the length the
// transcript test expects.
Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A distinct, never-zero word for every picture position.
std::uint16_t patternWord(int column, int row) { return static_cast<std::uint16_t>(column * 7 + row * 131 + 1); }

// Builds the pixel bytes in the order the panel takes them: row by row from the top, two bytes a
// pixel, low byte first. The pixel at column 0, row 2 has the word 263 (0x0107) and so goes out as
// 07 01. The result is width * height * 2 bytes long, and empty when either is 0.
Bytes pixelStream(int width, int height) {
  Bytes stream;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const std::uint16_t word = patternWord(column, row);
      stream.push_back(static_cast<std::uint8_t>(word & 0xff));
      stream.push_back(static_cast<std::uint8_t>(word >> 8));
    }
  }
  return stream;
}

// Gives each test its own manual clock, back end and one opened panel on an instant link, so clock
// time passes only through waits that time out, scheduled events or an explicit advance. Error
// counts, transfer numbers and settings start afresh with it.
class VirtualPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { openPanel(); }

  // The new device goes to the end of the enumeration, so its position is the count minus one.
  // That holds while no device added after it is plugged in.
  void openPanel(VirtualLinkSpeed speed = VirtualLinkSpeed::instant) {
    panel_ = &backend_.addPanel(speed);
    reopen(backend_.deviceCount() - 1);
  }

  // Opens through a new device object and fetches the endpoints again. The pointers kept from an
  // earlier open belong to the object being replaced and must not be used once it is gone.
  void reopen(int index) {
    // The new object is created first; the assignment then destroys the old one, and with it any
    // transfer still under way on its endpoints.
    object_ = backend_.createDevice();
    ASSERT_TRUE(object_->open(index)) << object_->lastOpenDetail();
    const std::vector<UsbEndpoint*> endpoints = object_->endpoints();
    ASSERT_EQ(endpoints.size(), 3u);
    // Position 0 is the control endpoint, which takes no transfers here; position 1 is the in
    // endpoint 0x81 and position 2 the out endpoint 0x02.
    in_ = endpoints[1];
    out_ = endpoints[2];
  }

  // Takes the bytes by value because transfer() wants a buffer it may hold until the transfer is
  // over; the copy lives exactly that long. False covers a refused, a failed and a timed-out
  // transfer alike.
  bool send(Bytes bytes) { return transfer(*out_, bytes).completed; }

  // In the host's chunks: 16,384 bytes, then the remainder, 0 bytes included.
  void sendPicture(int x, int y, int width, int height) {
    // The command has to go first: it tells the panel how many pixel bytes to expect, and without
    // it the chunks would be protocol errors.
    ASSERT_TRUE(send(pictureCommand(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height))));
    Bytes stream = pixelStream(width, height);
    // The loop has no end condition of its own, since a stream that fills its last chunk still
    // needs a 0-byte transfer. 64 x 128 pixels are 16,384 bytes: one full chunk, then length 0,
    // then the break. The whole panel is 768,000 bytes: 46 full chunks and 14,336 bytes.
    for (std::size_t offset = 0;; offset += 16384) {
      // The offset never passes the end, because a chunk shorter than 16,384 leaves the loop; the
      // unsigned subtraction therefore cannot wrap.
      const std::size_t length = std::min<std::size_t>(16384, stream.size() - offset);
      ASSERT_TRUE(transfer(*out_, stream.data() + offset, length).completed);
      if (length < 16384) break;
    }
    // The count runs over the panel's whole life, so this helper suits only tests that have caused
    // no protocol error before it.
    ASSERT_EQ(panel_->panel().protocolErrors(), 0u);
  }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // device object goes before the back end it came from, and the back end before the clock it
  // refers to.
  ManualClock clock_;
  VirtualBackend backend_{clock_};
  // Borrowed from the back end, which keeps its devices; it stays usable after the device object
  // is released and while the panel is unplugged.
  VirtualDevice* panel_ = nullptr;
  std::unique_ptr<UsbDevice> object_;
  // Borrowed from object_ and replaced by reopen(). After object_.reset() both endpoint pointers
  // dangle.
  UsbEndpoint* in_ = nullptr;
  UsbEndpoint* out_ = nullptr;
};

// --- Manual clock ----------------------------------------------------------------------------------

TEST(ManualClock, SleepingMovesTimeAtOnceAndOnlyForward) {
  ManualClock clock;
  const Clock::TimePoint start = clock.now();
  clock.sleepFor(1500ms);
  clock.advance(250us);
  // A negative sleep must count as none. Were it added, the sum below would be 1495.25 ms instead
  // of 1500.25 ms.
  clock.sleepFor(-5ms);
  EXPECT_EQ(clock.now() - start, 1500ms + 250us);
  EXPECT_EQ(clock.elapsed(), 1500ms + 250us);
}

// Four threads sleep 1,000 times 1 ms each. If two sleeps could read the same time and both write
// it back, one would be lost and the sum would fall short of 4,000 ms.
TEST(ManualClock, SleepsFromSeveralThreadsAllCount) {
  ManualClock clock;
  std::vector<std::thread> sleepers;
  for (int i = 0; i < 4; ++i) {
    sleepers.emplace_back([&clock] {
      for (int j = 0; j < 1000; ++j) clock.sleepFor(1ms);
    });
  }
  // The threads hold a reference to the local clock, so they must be joined before it is read for
  // the final sum or goes out of scope.
  for (std::thread& sleeper : sleepers) sleeper.join();
  EXPECT_EQ(clock.elapsed(), 4000ms);
}

// --- Device list and opening -----------------------------------------------------------------------

TEST(VirtualBackend, CountsOpensAndDescribesEachDeviceOfTheClass) {
  ManualClock clock;
  VirtualBackend backend(clock);
  // Devices are enumerated in the order they are added, so this one is position 0, the locked one
  // 1, the bare one 2 and the panel 3.
  VirtualDevice& other = backend.addDevice({.vendorId = 0x1234, .productId = 0x5678});
  // Sets no ids, so it carries the defaults. The detail text checked below names them as
  // 1981:1112.
  VirtualDevice& locked = backend.addDevice({.openFailure = OpenFailure::permission});
  VirtualDevice& bare = backend.addDevice({.endpointAddresses = {0x00, 0x81}});
  VirtualDevice& panel = backend.addPanel(VirtualLinkSpeed::full);

  std::unique_ptr<UsbDevice> object = backend.createDevice();
  EXPECT_EQ(backend.deviceObjectsCreated(), 1);
  // A device that cannot be opened is still counted; the refusal shows only when open() is tried.
  ASSERT_EQ(object->deviceCount(), 4);

  ASSERT_TRUE(object->open(0));
  EXPECT_EQ(object->vendorId(), 0x1234);
  EXPECT_EQ(object->productId(), 0x5678);
  EXPECT_EQ(object->lastOpenFailure(), OpenFailure::none);

  // Tried while device 0 is held, to show that open() lets go of the old device before it knows
  // whether the new one can be had.
  EXPECT_FALSE(object->open(1));
  EXPECT_EQ(object->lastOpenFailure(), OpenFailure::permission);
  EXPECT_THAT(object->lastOpenDetail(), ::testing::HasSubstr("1981:1112"));
  EXPECT_TRUE(object->endpoints().empty()) << "a failed open still closes the device held before";

  ASSERT_TRUE(object->open(2));
  EXPECT_EQ(object->endpoints().size(), 2u);

  ASSERT_TRUE(object->open(3));
  EXPECT_EQ(object->vendorId(), 0x1981);
  EXPECT_EQ(object->productId(), 0x1112);
  EXPECT_EQ(object->info().speed, UsbSpeed::full);
  EXPECT_EQ(object->info().address, panel.address());
  const std::vector<UsbEndpoint*> endpoints = object->endpoints();
  ASSERT_EQ(endpoints.size(), 3u);
  EXPECT_EQ(endpoints[0]->address(), 0x00);
  EXPECT_EQ(endpoints[1]->address(), 0x81);
  EXPECT_EQ(endpoints[2]->address(), 0x02);

  // Positions run from 0 to 3, so 4 is one past the end. It is reported as gone, the same answer
  // as for a device that was unplugged after it was counted.
  EXPECT_FALSE(object->open(4));
  EXPECT_EQ(object->lastOpenFailure(), OpenFailure::gone);
  EXPECT_FALSE(object->open(-1));

  // Opens the panel a second time, after two failed opens, so that its count below is 2 while the
  // other devices stay at 1 or 0.
  ASSERT_TRUE(object->open(3));
  EXPECT_EQ(other.openCount(), 1);
  // An attempt is counted even when it is turned down, an open only when it succeeds; the locked
  // device therefore has one attempt and no open.
  EXPECT_EQ(locked.openAttempts(), 1);
  EXPECT_EQ(locked.openCount(), 0);
  EXPECT_EQ(bare.openCount(), 1);
  EXPECT_EQ(panel.openCount(), 2);

  // Releasing the object is what raises the released count. The created count never goes down, so
  // the two are equal once no device object is left.
  object.reset();
  std::unique_ptr<UsbDevice> second = backend.createDevice();
  EXPECT_EQ(backend.deviceObjectsCreated(), 2);
  EXPECT_EQ(backend.deviceObjectsReleased(), 1);
  second.reset();
  EXPECT_EQ(backend.deviceObjectsReleased(), 2);
}

// A position is an index into the devices plugged in at that moment, not a fixed name for one.
// After an unplug or replug the count and the positions have to be read again.
TEST(VirtualBackend, UnpluggedDeviceLeavesTheEnumerationUntilReplugged) {
  ManualClock clock;
  VirtualBackend backend(clock);
  VirtualDevice& first = backend.addDevice({.vendorId = 0x1234});
  VirtualDevice& panel = backend.addPanel();
  std::unique_ptr<UsbDevice> object = backend.createDevice();

  first.unplug();
  ASSERT_EQ(object->deviceCount(), 1);
  ASSERT_TRUE(object->open(0));
  EXPECT_EQ(object->vendorId(), 0x1981) << "the panel moves up to position 0";
  EXPECT_FALSE(object->open(1));
  EXPECT_EQ(object->lastOpenFailure(), OpenFailure::gone);

  first.replug();
  // The replugged device takes back its old place in front, which pushes the panel to position 1.
  // The open counts below prove it: the panel has been opened twice, the first device not once.
  EXPECT_EQ(object->deviceCount(), 2);
  ASSERT_TRUE(object->open(1));
  EXPECT_EQ(panel.openCount(), 2);
  EXPECT_EQ(first.openCount(), 0);
}

TEST(VirtualBackend, OpenFailureCanChangeWhileTheDeviceStaysPlugged) {
  ManualClock clock;
  VirtualBackend backend(clock);
  VirtualDevice& panel = backend.addPanel();
  // The failure is looked up at each open, so the same device object sees both the busy answer
  // and, after the change below, a success.
  panel.setOpenFailure(OpenFailure::busy);
  std::unique_ptr<UsbDevice> object = backend.createDevice();
  EXPECT_FALSE(object->open(0));
  EXPECT_EQ(object->lastOpenFailure(), OpenFailure::busy);
  panel.setOpenFailure(OpenFailure::none);
  EXPECT_TRUE(object->open(0));
  // A successful open clears the detail left by the failed one; otherwise a caller could show a
  // stale message.
  EXPECT_EQ(object->lastOpenDetail(), "");
}

// --- Panel model -----------------------------------------------------------------------------------

TEST_F(VirtualPanelTest, ProbeIsAcceptedAndChangesNothing) {
  // The probe is a single zero byte. It counts as a transfer but leaves the generation at 0, so a
  // window watching the panel has no reason to redraw.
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
  // The observer holds a reference to a local counter, so the panel must get no more transfers
  // that would call it once this test has returned.
  panel_->panel().setObserver([&notifications] { ++notifications; });
  ASSERT_TRUE(send(parameterCommand(0x81, 0x40, 0xff)));
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{0x81, 0x40, 0xff}));

  std::array<std::uint8_t, 64> report;
  // A filler that the report does not contain, so a byte the read failed to write would stand out
  // from the zeros expected below.
  report.fill(0xee);
  const Outcome outcome = transfer(*in_, report.data(), report.size());
  ASSERT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.moved, 64u);
  std::array<std::uint8_t, 64> expected{};
  // The report starts with a zero byte, carries the three settings in bytes 1 to 3 in the order of
  // the command, and is zero up to its 64th byte.
  expected[1] = 0x81;
  expected[2] = 0x40;
  expected[3] = 0xff;
  EXPECT_EQ(report, expected);

  // Only the command changed what a window shows.
  EXPECT_EQ(notifications, 1);
  // The generation moves in step with the observer: one for the command, nothing for the status
  // read.
  EXPECT_EQ(panel_->panel().generation(), 1u);
}

// The number of bytes moved is the smaller of the buffer length and 64. The buffer here is 100
// bytes so that writes past either limit hit the 0xee filler.
TEST_F(VirtualPanelTest, StatusReadDeliversNoMoreThanAskedOrThanTheReportHolds) {
  ASSERT_TRUE(send(parameterCommand(1, 2, 3)));
  std::array<std::uint8_t, 100> buffer;
  buffer.fill(0xee);
  // Asks for 2 of the 64 bytes: the leading zero and the first setting arrive, and byte 2 keeps
  // its filler.
  Outcome outcome = transfer(*in_, buffer.data(), 2);
  EXPECT_EQ(outcome.moved, 2u);
  EXPECT_EQ(buffer[1], 1);
  EXPECT_EQ(buffer[2], 0xee);

  outcome = transfer(*in_, buffer.data(), buffer.size());
  EXPECT_EQ(outcome.moved, 64u);
  EXPECT_EQ(buffer[3], 3);
  EXPECT_EQ(buffer[63], 0);
  // Byte 63 is the last of the report and was overwritten with 0; byte 64 lies beyond it and has
  // to stay as it was.
  EXPECT_EQ(buffer[64], 0xee);
}

TEST_F(VirtualPanelTest, WhenIdleOnlyTheProbeAndCommandsAreTakenAndAnythingElseIsAProtocolError) {
  // Sets values that differ from both the defaults and the 7s used below, so that a rejected
  // command that was applied after all would show in the settings.
  ASSERT_TRUE(send(parameterCommand(9, 9, 9)));
  Bytes unknown = parameterCommand(7, 7, 7);
  // The length is right and the code is not; the next case has a valid code and is one byte short.
  // Both parts have to match for a command to be taken.
  unknown[0] = 3;
  Bytes wrongLength = parameterCommand(7, 7, 7);
  wrongLength.resize(63);
  // Pairs a transfer with whether the idle panel should count it as an error. Six of the seven are
  // errors; the probe is the exception.
  struct Case {
    Bytes bytes;
    bool protocolError;
  } cases[] = {{Bytes{0}, false}, {unknown, true}, {wrongLength, true}, {Bytes{}, true}, {Bytes{1, 7, 7, 7}, true},
               {Bytes(65, 1), true}, {Bytes(16384, 2), true}};
  std::uint64_t errors = 0;
  for (const Case& c : cases) {
    Bytes bytes = c.bytes;
    // The result on the bus and the panel's verdict are separate: a protocol error still completes
    // with its full length, so a host cannot learn of it from the transfer.
    const Outcome outcome = transfer(*out_, bytes);
    EXPECT_TRUE(outcome.completed) << bytes.size() << " bytes: the bus carries it all the same";
    EXPECT_EQ(outcome.moved, bytes.size());
    if (c.protocolError) ++errors;
    EXPECT_EQ(panel_->panel().protocolErrors(), errors) << bytes.size() << " bytes";
    EXPECT_EQ(panel_->panel().transfers().back().protocolError, c.protocolError) << bytes.size() << " bytes";
  }
  // The errors are also kept by rule. All of these fall under the same one, so its count equals
  // the total.
  EXPECT_EQ(panel_->panel().protocolErrors(ProtocolRule::noSuchTransfer), errors);
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{9, 9, 9}));
  EXPECT_EQ(panel_->panel().pixelBytesReceived(), 0u);
  EXPECT_EQ(panel_->panel().framebuffer(), std::vector<std::uint16_t>(800 * 480, 0));
  // One command to set the 9s and seven cases make 8 transfers.
  EXPECT_EQ(panel_->panel().transferCount(), 1u + std::size(cases)) << "the 0-byte transfer is a transfer too";
}

// The panel's states, each driven by a sequence of transfers; judged by the picture it then shows.
struct StreamCase {
  // Also used as the test's name by the generator below, so it must be unique and made of
  // characters GoogleTest allows there.
  const char* name;
  // Sent in this order to a freshly opened panel; the first element meets it idle.
  std::vector<Bytes> transfers;
  std::vector<std::pair<int, std::uint16_t>> row0;  // expected words at (x, 0); the rest of row 0 black
  std::vector<std::pair<int, std::uint16_t>> row1;  // and at (x, 1)
  // Pixel bytes the panel still waits for after the last transfer. A rejected chunk does not lower
  // it.
  std::uint64_t pending;
  std::uint64_t protocolErrors;
};

// GoogleTest finds this by argument lookup and prints the case by its name; without it, it would
// dump the raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Puts the low byte first, as the panel reads its pixels: 0x1234 becomes 34 12.
Bytes words(std::initializer_list<std::uint16_t> values) {
  Bytes bytes;
  for (const std::uint16_t word : values) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return bytes;
}

// Yields 2 * count bytes, so 8,192 words make a full chunk of 16,384 bytes and 608 words make
// 1,216.
Bytes repeatedWord(std::uint16_t word, std::size_t count) {
  Bytes bytes;
  for (std::size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return bytes;
}

// Expected pixels for one row, starting at x = from. Columns outside the run are not listed and so
// are expected black: a run of 64 from 0 leaves 64 to 799 at zero.
std::vector<std::pair<int, std::uint16_t>> run(int from, std::uint16_t word, int count) {
  std::vector<std::pair<int, std::uint16_t>> pixels;
  for (int i = 0; i < count; ++i) pixels.emplace_back(from + i, word);
  return pixels;
}

// Joins the fixture to the parameter, so SetUp() opens a new panel for each case and no stream
// state carries over from one to the next.
class PanelStreamTest : public VirtualPanelTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(PanelStreamTest, EachTransferIsTakenByItsLengthAndTheStateItMeets) {
  const StreamCase& c = GetParam();
  std::ostringstream transcript;
  // Started before the first transfer, so that the marks counted at the end cover the same
  // transfers as the panel's own error count.
  backend_.writeTranscriptTo(transcript);
  for (const Bytes& bytes : c.transfers) {
    // The parameter is shared and const, while a transfer needs a buffer it may write to.
    Bytes copy = bytes;
    ASSERT_TRUE(transfer(*out_, copy).completed);
  }
  for (int row = 0; row < 2; ++row) {
    std::vector<std::uint16_t> expected(800, 0);
    // The row starts out black and the listed words are laid over it, so a stray pixel anywhere in
    // the 800 columns fails the comparison.
    for (const auto& [x, word] : row == 0 ? c.row0 : c.row1) expected[static_cast<std::size_t>(x)] = word;
    std::vector<std::uint16_t> shown;
    for (int x = 0; x < 800; ++x) shown.push_back(panel_->panel().pixel(x, row));
    EXPECT_EQ(shown, expected) << "row " << row;
  }
  // Checked besides the picture because a wrongly rejected or wrongly accepted chunk may leave the
  // same pixels in the two rows looked at.
  EXPECT_EQ(panel_->panel().pixelBytesPending(), c.pending);
  EXPECT_EQ(panel_->panel().protocolErrors(), c.protocolErrors);
  backend_.stopTranscript();
  std::istringstream lines(transcript.str());
  std::uint64_t marked = 0;
  for (std::string line; std::getline(lines, line);) {
    // An ordinary entry has no such key, so a missing one reads as false.
    if (nlohmann::json::parse(line).value("protocol_error", false)) ++marked;
  }
  EXPECT_EQ(marked, c.protocolErrors) << "the transcript marks each protocol error";
}

// 800 x 11 pixels: a full chunk of 16,384 bytes (rows 0 to 10 and a bit), then 1,216 bytes.
constexpr std::uint16_t kRows = 11;
// 8,192 pixels fill ten rows of 800 and the first 192 pixels of row 10. Rows 0 and 1, which the
// cases check, come wholly from this chunk.
const Bytes kFirstChunk = repeatedWord(0x1111, 8192);
// The other 608 pixels of row 10: 8,192 + 608 = 8,800 = 800 x 11. Its own word keeps it apart from
// the first chunk.
const Bytes kRemainder = repeatedWord(0x2222, 608);

// While a picture is pending, the next chunk must be exactly the smaller of 16,384 and the bytes
// left. After the first chunk 1,216 are left, so pieces of 600 and 616 bytes are two errors and
// 1,216 stay pending. The full 17,600 bytes at once exceed a chunk and are refused whole. A probe
// drops the frame, so the remainder after it meets an idle panel and is the one error.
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
                     // Row 1 was filled by the first chunk; the second picture then covers x 10
                     // and 11 of it. The run starts at 0, so the index into the vector equals x.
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
                     // The full chunk has been drawn even though its closing empty transfer never
                     // came, so its 64 pixels stay. The new 1 x 1 picture replaces just the first
                     // of them.
                     auto row = run(0, 0x0101, 64);
                     row[0].second = 0x7777;
                     return row;
                   }(),
                   run(0, 0x0101, 64),
                   0,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture's rectangle in panel pixels. It may reach past the 800 x 480 canvas or lie wholly
// outside it.
struct PlacementCase {
  const char* name;
  int x, y, width, height;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PicturePlacementTest : public VirtualPanelTest, public ::testing::WithParamInterface<PlacementCase> {};

// Compares the entire canvas, not just the rectangle, so a pixel that lands in the wrong place is
// caught as well as one that is missing.
TEST_P(PicturePlacementTest, StreamLandsAtItsRectangleAndWhatFallsOffTheCanvasIsDropped) {
  const PlacementCase& c = GetParam();
  sendPicture(c.x, c.y, c.width, c.height);

  const std::vector<std::uint16_t> framebuffer = panel_->panel().framebuffer();
  ASSERT_EQ(framebuffer.size(), 800u * 480u);
  int mismatches = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 800; ++x) {
      // For the picture at x 797 with width 6, columns 0 to 2 show at 797 to 799 and the other
      // three must vanish. Had they wrapped, they would appear at x 0 to 2 of the next row, where
      // black is expected.
      const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
      const std::uint16_t expected = inside ? patternWord(x - c.x, y - c.y) : 0;
      // The increment stands behind the comparison, so it counts wrong pixels only. All of them
      // are counted but just the first five are reported, which keeps a badly shifted picture from
      // printing up to 384,000 messages.
      if (framebuffer[static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)] != expected &&
          ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Bytes that fall off the canvas count as received: the 4 x 4 picture at x 900 shows nothing and
  // still adds 32. Without that the panel would wait for them for ever.
  EXPECT_EQ(panel_->panel().pixelBytesReceived(), static_cast<std::uint64_t>(c.width) * c.height * 2);
  EXPECT_EQ(panel_->panel().pixelBytesPending(), 0u);
}

// The tall picture has 24,000 bytes, so its first chunk ends after 8,192 pixels, that is two
// pixels into row 273; the next chunk has to go on at column 2. The corner picture shows 10 x 10
// of its 20 x 20 pixels.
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
  // These 64 bytes are exactly what the picture still needs, so the pending state decides and the
  // settings stay at their defaults.
  ASSERT_TRUE(send(parameterCommand(0xff, 0xff, 0xff)));
  EXPECT_EQ(panel_->panel().settings(), DisplaySettings{});
  // The command begins 01 ff ff ff. Read as pixels with the low byte first, that is 0xff01 and
  // then 0xffff.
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
  // 64 x 128 pixels are exactly one full chunk, so the frame is closed by the 0-byte transfer that
  // follows.
  ASSERT_TRUE(send(pictureCommand(0, 0, 64, 128)));
  ASSERT_TRUE(send(Bytes(16384, 0x12)));
  ASSERT_TRUE(send(Bytes{}));
  EXPECT_EQ(panel_->panel().pixelBytesReceived(), 16384u);
  EXPECT_EQ(notifications, 1) << "the 0-byte transfer brought no pixels";

  // A picture command for an empty picture expects nothing; its 0-byte transfer is just taken.
  ASSERT_TRUE(send(pictureCommand(0, 0, 0, 0)));
  // The same empty transfer is a protocol error on an idle panel that has had no picture command.
  // After a command for 0 x 0 it is the stream that belongs to it.
  ASSERT_TRUE(send(Bytes{}));
  EXPECT_EQ(panel_->panel().pixelBytesPending(), 0u);
  EXPECT_EQ(panel_->panel().protocolErrors(), 0u);
  // Columns end at 799. Asking for 800 has to throw rather than read the first pixel of the next
  // row.
  EXPECT_THROW(panel_->panel().pixel(800, 0), Error);
}

// Clearing the observer must not return while a call is still running, since the caller may then
// destroy what the observer refers to. The worker is held inside the call, the owner clears
// meanwhile, and the flags record which of the two ended first.
TEST_F(VirtualPanelTest, SettingTheObserverWaitsForACallInProgress) {
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::atomic<bool> cleared{false};
  std::atomic<bool> ranPastTheClear{false};
  std::atomic<int> calls{0};
  // Runs on the worker's thread, inside its transfer, and stays there until release is set.
  panel_->panel().setObserver([&] {
    ++calls;
    inside = true;
    while (!release) std::this_thread::yield();
    // Its owner may go once the clear has returned: the call must be over by then.
    if (cleared) ranPastTheClear = true;
  });
  std::thread worker([this] { send(parameterCommand(1, 2, 3)); });
  while (!inside) std::this_thread::yield();
  // Sets the flag only after setObserver() has returned. If that did not wait, the flag would be
  // up during the 50 ms below and the held call would see it on its way out.
  std::thread owner([&] {
    panel_->panel().setObserver(nullptr);
    cleared = true;
  });
  std::this_thread::sleep_for(50ms);  // room for a clear that does not wait to return
  release = true;
  // Both threads refer to the local flags, so they are joined before the flags are judged. The
  // owner can finish only because release was set first.
  owner.join();
  worker.join();
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(ranPastTheClear);
  // The command still takes effect with no observer set; only the notification is gone.
  ASSERT_TRUE(send(parameterCommand(4, 5, 6)));
  EXPECT_EQ(calls, 1) << "no call after the clear";
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{4, 5, 6}));
}

// --- Transfer contract -----------------------------------------------------------------------------

TEST_F(VirtualPanelTest, OutBytesAreTakenAtCompletionAndInBytesWrittenOnlyThen) {
  Bytes packet = parameterCommand(1, 1, 1);
  // Starting a transfer does not copy the buffer. It has to stay alive, and its contents count,
  // until the transfer is over.
  const TransferContext sending = out_->startTransfer(packet);
  // Byte 1 of the command is the brightness. The panel must end up with 42, not the 1 that was
  // there at the start.
  packet[1] = 42;  // still the host's buffer until completion
  ASSERT_TRUE(out_->waitForTransfer(sending, kTimeout));
  std::size_t moved = 0;
  ASSERT_TRUE(out_->completeTransfer(sending, moved));
  EXPECT_EQ(moved, 64u);
  EXPECT_EQ(panel_->panel().settings().brightness, 42);

  std::array<std::uint8_t, 64> report;
  report.fill(0xee);
  const TransferContext reading = in_->startTransfer(report);
  // Nothing is written at the start, even though an instant link has no time to wait for. The
  // bytes are there after the wait, before completeTransfer() is called.
  EXPECT_EQ(report[1], 0xee);
  ASSERT_TRUE(in_->waitForTransfer(reading, kTimeout));
  EXPECT_EQ(report[1], 42);
  EXPECT_TRUE(in_->completeTransfer(reading, moved));
}

TEST_F(VirtualPanelTest, OneTransferAtATimePerEndpoint) {
  Bytes first = parameterCommand(1, 0, 0);
  Bytes second = parameterCommand(2, 0, 0);
  const TransferContext a = out_->startTransfer(first);
  // The first has completed on an instant link but is not completed by the host yet: the endpoint is free.
  const TransferContext b = out_->startTransfer(second);
  EXPECT_FALSE(b.refused);
  std::size_t moved = 0;
  EXPECT_TRUE(out_->completeTransfer(b, moved));
  // A context belongs to one start. Once the endpoint has begun another transfer, the old context
  // can no longer be completed, and its command has not overwritten the later brightness of 2.
  EXPECT_FALSE(out_->completeTransfer(a, moved)) << "its context was given up by the next start";
  EXPECT_EQ(panel_->panel().settings().brightness, 2);

  // Transfers are numbered from 1 in the order they start, so the count so far plus one names the
  // next.
  panel_->neverCompleteTransfer(panel_->transfersStarted() + 1);
  const TransferContext stuck = out_->startTransfer(first);
  // Unlike the pair above, the earlier transfer is still under way here, so the endpoint is taken
  // and this start is refused.
  const TransferContext refused = out_->startTransfer(second);
  EXPECT_TRUE(refused.refused);
  EXPECT_FALSE(out_->waitForTransfer(refused, kTimeout));
  EXPECT_FALSE(out_->completeTransfer(refused, moved));
  EXPECT_EQ(clock_.elapsed(), 0ms) << "a refused transfer is not waited for";
  // The cancellation ends the stuck transfer; completing it afterwards answers false instead of
  // handing over its bytes.
  out_->cancelTransfer(stuck);
  EXPECT_FALSE(out_->completeTransfer(stuck, moved));
}

TEST_F(VirtualPanelTest, ControlEndpointRefusesTransfers) {
  UsbEndpoint* control = object_->endpoints()[0];
  Bytes bytes{1, 2, 3};
  const Outcome outcome = transfer(*control, bytes);
  EXPECT_TRUE(outcome.refused);
  EXPECT_FALSE(outcome.completed);
}

TEST_F(VirtualPanelTest, ReleasingTheDeviceObjectDropsATransferUnderWay) {
  // Keeps the command on its way, since on an instant link it would otherwise be over before the
  // object is released.
  panel_->neverCompleteTransfer(1);
  Bytes packet = parameterCommand(3, 3, 3);
  (void)out_->startTransfer(packet);
  // The packet was declared earlier and is still alive here, as a buffer under way has to be. The
  // endpoints go with the object, so out_ is not used after this.
  object_.reset();
  const std::vector<TransferRecord> records = panel_->panel().transfers();
  ASSERT_EQ(records.size(), 1u);
  // The dropped transfer is recorded as failed rather than left out, and its command has not
  // reached the settings.
  EXPECT_FALSE(records[0].ok);
  EXPECT_EQ(panel_->panel().settings(), DisplaySettings{});
}

// --- Speed model -----------------------------------------------------------------------------------

struct SpeedCase {
  VirtualLinkSpeed speed;
  std::size_t bytes;
  // Rounded up to a whole nanosecond: 16,384 bytes at 1.2 MB/s take 13,653,333.3 ns and count as
  // 13,653,334.
  std::chrono::nanoseconds due;       // bytes / rate
  // A wait moves the clock in whole milliseconds, so even the 1,600 ns of a 64-byte transfer cost
  // 1 ms.
  std::chrono::milliseconds waited;   // what a wait costs on the clock: due, up to the next millisecond
};

TEST(VirtualLinkSpeed, TransfersCompleteAfterTheirBytesOverTheRate) {
  const SpeedCase cases[] = {
      {VirtualLinkSpeed::instant, 16384, 0ns, 0ms},
      {VirtualLinkSpeed::full, 12000, 10ms, 10ms},        // 1.2 MB/s
      {VirtualLinkSpeed::full, 16384, 13653334ns, 14ms},  // 13.65 ms, rounded up
      {VirtualLinkSpeed::high, 400000, 10ms, 10ms},       // 40 MB/s
      {VirtualLinkSpeed::high, 64, 1600ns, 1ms},
  };
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(std::string(linkSpeedName(c.speed)) + " " + std::to_string(c.bytes));
    EXPECT_EQ(transferDuration(c.bytes, c.speed), c.due);

    ManualClock clock;
    VirtualBackend backend(clock);
    backend.addPanel(c.speed);
    std::unique_ptr<UsbDevice> object = backend.createDevice();
    ASSERT_TRUE(object->open(0));
    UsbEndpoint& out = *object->endpoints()[2];
    Bytes bytes(c.bytes, 0);
    const TransferContext context = out.startTransfer(bytes);
    // An instant transfer is due at once, so there is no earlier moment at which a wait could
    // fail.
    if (c.due > 0ns) {
      // The last whole millisecond before the transfer is due. For 10 ms it is 9, for 13.65 ms it
      // is 13, and for 1,600 ns it is 0, which makes the wait a mere look.
      const auto early = std::chrono::floor<std::chrono::milliseconds>(c.due - 1ns);
      EXPECT_FALSE(out.waitForTransfer(context, early)) << "not done before its time";
      EXPECT_EQ(clock.elapsed(), early) << "a timed-out wait costs exactly its timeout";
    }
    EXPECT_TRUE(out.waitForTransfer(context, kTimeout));
    // The failed wait is part of the sum: 9 ms and then 1 ms give 10, and 13 ms plus the remaining
    // 0.65 ms, rounded up to 1, give 14.
    EXPECT_EQ(clock.elapsed(), c.waited);
    std::size_t moved = 0;
    EXPECT_TRUE(out.completeTransfer(context, moved));
    EXPECT_EQ(moved, c.bytes);
  }
}

// An unknown name gives no value instead of falling back to one of the speeds.
TEST(VirtualLinkSpeed, NamesRoundTrip) {
  for (const VirtualLinkSpeed speed : {VirtualLinkSpeed::instant, VirtualLinkSpeed::full, VirtualLinkSpeed::high}) {
    EXPECT_EQ(parseLinkSpeed(linkSpeedName(speed)), speed);
  }
  EXPECT_EQ(parseLinkSpeed("super"), std::nullopt);
}

// --- Faults ----------------------------------------------------------------------------------------

TEST_F(VirtualPanelTest, FailedTransferIsCountedOverBothEndpoints) {
  // The numbers run over both endpoints together: the probe is 1, the read 2, the first command 3
  // and its repeat 4. Several faults can be set in advance, and each hits one transfer.
  panel_->failTransfer(2);  // the status read
  panel_->failTransfer(3);  // the parameter command after it
  Bytes probe{0};
  EXPECT_TRUE(transfer(*out_, probe).completed);
  std::array<std::uint8_t, 64> report;
  report.fill(0xee);
  const Outcome read = transfer(*in_, report.data(), report.size());
  // The wait answers true because the transfer is over, not because it went well; whether it did
  // is for the completion to say.
  EXPECT_TRUE(read.waited) << "a failed transfer is over at once";
  EXPECT_FALSE(read.completed);
  EXPECT_EQ(read.moved, 0u);
  EXPECT_EQ(report[0], 0xee);
  EXPECT_FALSE(send(parameterCommand(1, 2, 3)));
  EXPECT_EQ(panel_->panel().settings(), DisplaySettings{}) << "a failed command does not reach the panel";
  // The same command again, now as transfer 4, which has no fault set. It shows that a failure
  // leaves the endpoint usable.
  EXPECT_TRUE(send(parameterCommand(1, 2, 3)));
  EXPECT_EQ(panel_->transfersStarted(), 4u);
  EXPECT_EQ(clock_.elapsed(), 0ms);
}

TEST_F(VirtualPanelTest, NeverCompletingTransferTimesOutOnTheClockAndIsCancelled) {
  // With nothing else to end it, the read runs into the timeout of the wait, and the helper then
  // cancels it.
  panel_->neverCompleteTransfer(1);
  std::array<std::uint8_t, 64> report;
  report.fill(0xee);
  const Outcome stuck = transfer(*in_, report.data(), report.size());
  EXPECT_FALSE(stuck.waited);
  EXPECT_FALSE(stuck.completed);
  EXPECT_EQ(clock_.elapsed(), kTimeout);
  EXPECT_EQ(report[0], 0xee) << "a cancelled read writes nothing";

  const Outcome next = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(next.completed) << "the endpoint is free again after the cancellation";
  // The second read is instant, so the clock still shows just the one timeout.
  EXPECT_EQ(clock_.elapsed(), kTimeout);
}

TEST_F(VirtualPanelTest, StalledStatusReadsLeaveOutTransfersAlone) {
  panel_->stallStatusReads();
  std::array<std::uint8_t, 64> report{};
  // Each read waits its full 300 ms, which adds up to the 600 ms checked below; the command
  // between them and the later read add nothing.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(transfer(*in_, report.data(), report.size(), 300ms).waited);
  EXPECT_TRUE(send(parameterCommand(4, 5, 6)));
  EXPECT_EQ(clock_.elapsed(), 600ms);
  panel_->stallStatusReads(false);
  EXPECT_TRUE(transfer(*in_, report.data(), report.size()).completed);
  // The command was taken while status reads were stalled, and the first read after the stall
  // reports it.
  EXPECT_EQ(report[1], 4);
}

TEST_F(VirtualPanelTest, ShortStatusReadsLeaveTheRestOfTheBuffer) {
  ASSERT_TRUE(send(parameterCommand(10, 20, 30)));
  // Delivers 2 of the 64 bytes: the leading zero and the brightness of 10. The transfer still
  // completes, so a host has to look at the number moved before it trusts the rest of its buffer.
  panel_->shortStatusReads(2);
  std::array<std::uint8_t, 64> report;
  report.fill(0xee);
  Outcome outcome = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.moved, 2u);
  EXPECT_EQ(report[0], 0);
  EXPECT_EQ(report[1], 10);
  EXPECT_EQ(report[2], 0xee);
  EXPECT_EQ(report[3], 0xee);

  // The short length stays in force until it is lifted here; it is not used up by one read.
  panel_->fullStatusReads();
  outcome = transfer(*in_, report.data(), report.size());
  EXPECT_EQ(outcome.moved, 64u);
  EXPECT_EQ(report[3], 30);
}

TEST_F(VirtualPanelTest, UnplugFailsTheTransferUnderWayAndRefusesLaterOnesUntilReopened) {
  // Keeps the transfer open until the unplug, which is then the only thing that can end it.
  panel_->neverCompleteTransfer(1);
  Bytes packet = parameterCommand(1, 2, 3);
  const TransferContext underWay = out_->startTransfer(packet);
  panel_->unplug();
  EXPECT_TRUE(out_->waitForTransfer(underWay, kTimeout)) << "the wait ends at once";
  // Starts from a value no outcome here would give, so the 0 below shows that a failed completion
  // does write the count.
  std::size_t moved = 99;
  EXPECT_FALSE(out_->completeTransfer(underWay, moved));
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(clock_.elapsed(), 0ms);

  // The start itself is refused now that the device is gone, unlike the earlier transfer, which
  // had been accepted and then failed.
  EXPECT_TRUE(transfer(*out_, packet).refused);
  // A second device object sees the same list, so the unplug is a matter of the back end and not
  // of the object that held the panel.
  std::unique_ptr<UsbDevice> other = backend_.createDevice();
  EXPECT_EQ(other->deviceCount(), 0);
  EXPECT_FALSE(other->open(0));
  EXPECT_EQ(other->lastOpenFailure(), OpenFailure::gone);

  panel_->replug();
  EXPECT_EQ(other->deviceCount(), 1);
  // Endpoints of the open made before the unplug stay dead; a new open brings live ones.
  EXPECT_TRUE(transfer(*out_, packet).refused);
  // The settings and the open count belong to the panel and outlive the new open; only the
  // endpoints change.
  reopen(0);
  EXPECT_TRUE(send(parameterCommand(1, 2, 3)));
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{1, 2, 3}));
  // The open in SetUp() and the one just made. The other object's attempt found no device and does
  // not count.
  EXPECT_EQ(panel_->openCount(), 2);
}

TEST_F(VirtualPanelTest, UnplugAtTheNthTransferFailsThatOne) {
  // The device goes as the third transfer starts. The start is still accepted, so the host sees a
  // failed completion and not a refusal.
  panel_->unplugAtTransfer(3);
  EXPECT_TRUE(send(parameterCommand(1, 1, 1)));
  EXPECT_TRUE(send(parameterCommand(2, 2, 2)));
  Bytes packet = parameterCommand(3, 3, 3);
  const Outcome third = transfer(*out_, packet);
  EXPECT_FALSE(third.refused) << "it was on its way when the device went";
  EXPECT_TRUE(third.waited);
  EXPECT_FALSE(third.completed);
  // The first two commands were over before the unplug, so the second one's values stand.
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{2, 2, 2}));
  EXPECT_FALSE(panel_->attached());
}

TEST_F(VirtualPanelTest, UnplugAfterAClockTimeEndsTheWaitThen) {
  // The time counts from now on the manual clock. The command below is instant and leaves it at 0,
  // so the whole 300 ms fall into the wait for the read.
  panel_->unplugAfter(300ms);
  EXPECT_TRUE(send(parameterCommand(1, 1, 1)));
  panel_->neverCompleteTransfer(panel_->transfersStarted() + 1);
  std::array<std::uint8_t, 64> report{};
  const Outcome outcome = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(outcome.waited);
  EXPECT_FALSE(outcome.completed);
  // The wait was allowed 2,000 ms and stops the clock at the unplug, not at its timeout.
  EXPECT_EQ(clock_.elapsed(), 300ms);
  EXPECT_EQ(backend_.deviceCount(), 0);
}

// What counts is whether a transfer was due before the unplug, not when the host asks. The first
// is due at 10 ms and the device goes at 50, so it stands although the host looks at 200.
TEST(VirtualFaults, TransferThatCompletedBeforeTheUnplugStands) {
  ManualClock clock;
  VirtualBackend backend(clock);
  VirtualDevice& panel = backend.addPanel(VirtualLinkSpeed::full);
  std::unique_ptr<UsbDevice> object = backend.createDevice();
  ASSERT_TRUE(object->open(0));
  UsbEndpoint& out = *object->endpoints()[2];
  Bytes early(12000, 0);  // 10 ms at full speed
  Bytes late(120000, 0);  // 100 ms
  panel.unplugAfter(50ms);

  const TransferContext first = out.startTransfer(early);
  clock.advance(200ms);  // the host looks only after the unplug
  std::size_t moved = 0;
  EXPECT_TRUE(out.completeTransfer(first, moved));
  EXPECT_EQ(moved, early.size());

  panel.replug();
  ASSERT_TRUE(object->open(0));
  // The endpoints of the first open died with the unplug, so they are fetched again from the new
  // one.
  UsbEndpoint& reopened = *object->endpoints()[2];
  // The clock is at 200 ms, so the device goes at 250. The second transfer needs 100 ms and would
  // be due at 300, which is too late.
  panel.unplugAfter(50ms);
  const TransferContext second = reopened.startTransfer(late);
  clock.advance(200ms);
  EXPECT_FALSE(reopened.completeTransfer(second, moved));
}

TEST(VirtualFaults, UnplugFromAnotherThreadStopsAWorkerThatKeepsTransferring) {
  ManualClock clock;
  VirtualBackend backend(clock);
  VirtualDevice& panel = backend.addPanel(VirtualLinkSpeed::high);
  std::unique_ptr<UsbDevice> object = backend.createDevice();
  ASSERT_TRUE(object->open(0));
  UsbEndpoint& in = *object->endpoints()[1];
  UsbEndpoint& out = *object->endpoints()[2];
  // Read by this thread while the worker raises it. Having seen 20, the test knows the worker is
  // in the middle of its rounds.
  std::atomic<int> rounds{0};

  std::thread worker([&] {
    for (;;) {
      Bytes packet = parameterCommand(static_cast<std::uint8_t>(rounds.load()), 0, 0);
      std::array<std::uint8_t, 64> report{};
      // The loop's only way out is a transfer that does not complete. The short reads set below
      // still complete, so it is the unplug that ends the worker and lets join() return.
      if (!transfer(out, packet).completed || !transfer(in, report.data(), report.size()).completed) return;
      rounds.fetch_add(1);
    }
  });
  while (rounds.load() < 20) std::this_thread::yield();
  // Set without stopping the worker, so the faults have to be changeable while a transfer is being
  // handled on another thread.
  panel.shortStatusReads(3);  // faults change under the worker's feet
  panel.unplug();
  worker.join();

  EXPECT_GE(rounds.load(), 20);
  EXPECT_FALSE(panel.attached());
  const std::vector<TransferRecord> records = panel.panel().transfers();
  ASSERT_FALSE(records.empty());
  // The transfer that met the unplug is kept as the last record and marked as failed.
  EXPECT_FALSE(records.back().ok);
}

TEST(VirtualFaults, UnplugEndsAWaitOnTheRealClock) {
  // A real wait blocks its thread, so the unplug has to wake it; on the manual clock a wait merely
  // moves the time on.
  VirtualBackend backend(systemClock());
  VirtualDevice& panel = backend.addPanel();
  std::unique_ptr<UsbDevice> object = backend.createDevice();
  ASSERT_TRUE(object->open(0));
  UsbEndpoint& in = *object->endpoints()[1];
  // Without the stall the read would complete at once on the instant link, and there would be no
  // wait to end.
  panel.stallStatusReads();
  std::array<std::uint8_t, 64> report{};
  const TransferContext context = in.startTransfer(report);
  std::thread unplugger([&panel] {
    std::this_thread::sleep_for(20ms);
    panel.unplug();
  });
  // Without the unplug this wait would time out and answer false.
  EXPECT_TRUE(in.waitForTransfer(context, 10s));
  // Joined before the locals it uses go out of scope.
  unplugger.join();
  std::size_t moved = 0;
  // The true answer of the wait meant that the transfer was over; the completion shows that it
  // failed.
  EXPECT_FALSE(in.completeTransfer(context, moved));
}

// --- Transcript ------------------------------------------------------------------------------------

TEST_F(VirtualPanelTest, TranscriptHasOneJsonLinePerTransfer) {
  std::ostringstream transcript;
  backend_.writeTranscriptTo(transcript);
  ASSERT_TRUE(send(pictureCommand(0, 0, 50, 1)));  // 100 pixel bytes to come, taken below
  // The link is instant, so this is the only time that passes, and the next entry must carry 12.5
  // ms.
  clock_.advance(12500us);
  Bytes abc = textBytes("abc");
  Bytes step = parameterCommand('a', 'b', 'c');  // between chunks
  ASSERT_TRUE(transfer(*out_, step).completed);
  // 50 x 1 pixels are 100 bytes: what the picture command announced, and longer than the 64 bytes
  // an entry shows as its head.
  Bytes longer(100);
  for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(transfer(*out_, longer).completed);
  panel_->shortStatusReads(3);
  std::array<std::uint8_t, 64> report{};
  ASSERT_TRUE(transfer(*in_, report.data(), report.size()).completed);
  panel_->failTransfer(panel_->transfersStarted() + 1);
  EXPECT_FALSE(transfer(*out_, abc).completed);
  backend_.stopTranscript();
  // Sent after the transcript was stopped. Six transfers went out, and the five entries below show
  // that this one was not written.
  ASSERT_TRUE(send(Bytes{0}));

  std::istringstream lines(transcript.str());
  // The ordered variant keeps the keys as they stand in the line; the plain json type would sort
  // them, and the check of their order would mean nothing.
  std::vector<nlohmann::ordered_json> entries;
  for (std::string line; std::getline(lines, line);) entries.push_back(nlohmann::ordered_json::parse(line));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0]["len"], 64);
  // Drops the entry of the picture command, so that index 0 is the step, 1 the pixels, 2 the read
  // and 3 the failure.
  entries.erase(entries.begin());

  std::vector<std::string> keys;
  for (const auto& [key, value] : entries[0].items()) keys.push_back(key);
  EXPECT_THAT(keys, ::testing::ElementsAre("t_ms", "dir", "len", "head", "sha256"));
  EXPECT_DOUBLE_EQ(entries[0]["t_ms"].get<double>(), 12.5);
  EXPECT_EQ(entries[0]["dir"], "out");
  EXPECT_EQ(entries[0]["len"], 64);
  // Two hex digits a byte: the code 01, then 'a', 'b' and 'c' as 61 62 63, then 60 zero bytes as
  // 120 digits.
  EXPECT_EQ(entries[0]["head"], "01616263" + std::string(120, '0'));
  EXPECT_EQ(entries[0]["sha256"], "78009fb46d7e13128626432d72ae85792661adf7f22e874fba6b256025ba8bc1");

  std::string head;
  for (int i = 0; i < 64; ++i) {
    // Two digits and the terminating zero that snprintf() writes.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", i);
    head += digits;
  }
  EXPECT_EQ(entries[1]["len"], 100);
  EXPECT_EQ(entries[1]["head"], head) << "the head stops at 64 bytes";
  EXPECT_EQ(entries[1]["sha256"], "bce0aff19cf5aa6a7469a30d61d04e4376e4bbf6381052ee9e7f33925c954d52");

  EXPECT_EQ(entries[2]["dir"], "in");
  EXPECT_EQ(entries[2]["len"], 3) << "an in transfer shows the bytes delivered";
  // The three bytes delivered are the report's leading zero and the first two settings, 'a' and
  // 'b'.
  EXPECT_EQ(entries[2]["head"], "006162") << "the settings of the step";
  EXPECT_EQ(entries[2]["sha256"], "0bd1da9a5f5b14af2582b166258257e416ea3e6a25dfbf3e809e662e0ffd6542");
  // The key appears only on a failure, so a reader has to take its absence as success.
  EXPECT_FALSE(entries[2].contains("ok"));

  EXPECT_EQ(entries[3]["ok"], false);
  EXPECT_EQ(entries[3]["len"], 3) << "a failed out transfer shows what the host handed over";
}

TEST(VirtualTranscript, GoesToAFileAndReportsOneThatCannotBeCreated) {
  // Of this process alone: a file another run left must not pass for this one's.
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("virtual_transcript_" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left; without it the check that the
  // file does not exist yet could fail.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ManualClock clock;
  {
    // The inner scope ends the back end before the file is read and the folder removed.
    VirtualBackend backend(clock);
    backend.addPanel();
    // A missing folder is not created, and the error comes at once rather than when the transcript
    // is finished. The failed call does not stop the next one from working.
    EXPECT_THROW(backend.writeTranscriptTo(folder / "missing" / "t.jsonl"), Error);
    backend.writeTranscriptTo(folder / "t.jsonl");
    std::unique_ptr<UsbDevice> object = backend.createDevice();
    ASSERT_TRUE(object->open(0));
    Bytes probe{0};
    ASSERT_TRUE(transfer(*object->endpoints()[2], probe).completed);
    EXPECT_FALSE(std::filesystem::exists(folder / "t.jsonl")) << "put in place only when finished";
    // Puts the finished file at its path. Readers therefore never find a half-written transcript
    // there.
    backend.finishTranscript();
  }
  std::ifstream file(folder / "t.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(file, line));
  EXPECT_EQ(nlohmann::json::parse(line)["head"], "00");
  // One transfer gives exactly one line, with nothing after it.
  EXPECT_FALSE(std::getline(file, line));
  file.close();
  std::filesystem::remove_all(folder);
}

// --- Snapshot --------------------------------------------------------------------------------------

struct WidenCase {
  // Red sits in the low five bits, green in the middle six and blue in the top five, so 0x001f is
  // pure red and 0xf800 pure blue.
  std::uint16_t word;
  Rgb rgb;
};

// A channel is shifted up and its own top bits fill the gap, so 0 stays 0 and the maximum becomes
// 255. In 0x8410 red is 16: 16 << 3 is 128, plus 16 >> 2 gives 132. Green is 32: 32 << 2 is 128,
// plus 32 >> 4 gives 130.
const WidenCase kWidenCases[] = {
    {0x0000, {0, 0, 0}},       {0xffff, {255, 255, 255}}, {0x001f, {255, 0, 0}},
    {0x07e0, {0, 255, 0}},     {0xf800, {0, 0, 255}},     {0x0821, {8, 4, 8}},
    {0x8410, {132, 130, 132}}, {0x0400, {0, 130, 0}},
};

TEST(FramebufferImage, WordsWidenByBitReplication) {
  for (const WidenCase& c : kWidenCases) {
    const Rgb rgb = widenPixelWord(c.word);
    EXPECT_EQ(rgb, c.rgb) << std::hex << c.word << ": " << std::dec << int{rgb.r} << "," << int{rgb.g} << ","
                          << int{rgb.b};
  }
}

TEST_F(VirtualPanelTest, SnapshotIsAnRgbPngOfTheFramebuffer) {
  constexpr int kX = 10, kY = 20;
  // Eight words, one pixel each, so the picture is 8 x 1 and its stream 16 bytes.
  const int count = static_cast<int>(std::size(kWidenCases));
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
  // libpng checks the version before anything else in the struct, so it has to be set ahead of the
  // first call.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  EXPECT_EQ(image.width, 800u);
  EXPECT_EQ(image.height, 480u);
  // Read from the file's header at this point. The assignment below then says in which format the
  // pixels are wanted, so the check has to come before it.
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB)) << "8-bit RGB, no alpha";
  image.format = PNG_FORMAT_RGB;
  // The size follows from the format set just above: 800 * 480 * 3 = 1,152,000 bytes.
  Bytes pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without gaps between them, which the index calculation below
  // relies on.
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;

  const auto at = [&pixels](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)) * 3;
    return Rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  for (int i = 0; i < count; ++i) EXPECT_EQ(at(kX + i, kY), kWidenCases[i].rgb) << "pixel " << i;
  // One row below the picture, so this pixel must still be black; the next check does the same for
  // the last pixel of the canvas.
  EXPECT_EQ(at(kX + 1, kY + 1), Rgb{});
  EXPECT_EQ(at(799, 479), Rgb{});
  // The file and the in-memory conversion must agree byte for byte, which covers the pixels not
  // looked at one by one.
  EXPECT_EQ(panel_->panel().framebufferRgb(), Bytes(pixels.begin(), pixels.end()));

  EXPECT_THROW(panel_->panel().saveSnapshot(path.parent_path() / "missing" / "s.png"), Error);
  // The conversion accepts a whole framebuffer of 800 x 480 words; ten words must throw instead of
  // giving a partial image.
  EXPECT_THROW(framebufferRgb(std::vector<std::uint16_t>(10)), Error);
}

}  // namespace
}  // namespace usbpanel::link
