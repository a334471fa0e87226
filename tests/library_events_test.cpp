// SPDX-License-Identifier: MIT
// libusbpanel's Panel driven by its own events, as a program that waits on descriptors of its own
// drives it: a panel searched for until it comes, the end of a link told, the frame-sent report of
// the send waited for, and the virtual bus's transcript and snapshot put in place only when asked.
#include <gtest/gtest.h>
#include <poll.h>
#include <png.h>

#include <chrono>
#include <filesystem>

#include "library/bus_state.h"
#include "support/recording_reports.h"
#include "support/test_pictures.h"
#include "support/transcript_frames.h"
#include "usbpanel/usbpanel.h"

namespace usbpanel {
namespace {

using testing::TempDir;

SearchOptions noSearches() {
  SearchOptions options;
  options.searches = 0;
  return options;
}

// Waits on the panel's descriptor, as a program's own loop would, until an event of `kind` comes;
// gives every event that came until then. Bounded by the test's own time limit.
std::vector<LinkEvent> eventsUntil(Panel& panel, LinkEvent::Kind kind) {
  std::vector<LinkEvent> seen;
  for (;;) {
    for (const LinkEvent& event : panel.takeEvents()) {
      seen.push_back(event);
      if (event.kind == kind) return seen;
    }
    pollfd ready{panel.eventFd(), POLLIN, 0};
    ::poll(&ready, 1, -1);
  }
}

// Searches as a program's loop does, when each search is due, until the link runs.
void searchUntilLinked(Panel& panel) {
  while (!panel.linked()) {
    const std::optional<std::chrono::steady_clock::time_point> next = panel.searchIfDue();
    if (panel.linked()) break;
    ASSERT_TRUE(next.has_value());
    std::this_thread::sleep_until(*next);
  }
}

const std::vector<std::uint8_t> kSmall(300 * 200 * 3, 0x40);

TEST(LibraryEvents, APanelMadeReadyIsSearchedForUntilItComesThenTellsTheEndOfItsLink) {
  const Bus bus = Bus::virtualPanels({"instant", 1});
  link::VirtualBackend& backend = *BusAccess::virtualBackend(bus);
  link::VirtualDevice& device = backend.device(0);
  device.unplug();
  Panel panel = bus.open({}, noSearches());
  EXPECT_FALSE(panel.linked());
  EXPECT_EQ(backend.deviceObjectsCreated(), 0) << "made ready only: nothing is looked for yet";
  // The first search is due at once and finds nothing; the next is due half a second on.
  const auto before = std::chrono::steady_clock::now();
  const std::optional<std::chrono::steady_clock::time_point> next = panel.searchIfDue();
  ASSERT_TRUE(next.has_value());
  EXPECT_GE(*next - before, std::chrono::milliseconds(400));
  EXPECT_FALSE(panel.linked());
  EXPECT_EQ(device.openCount(), 0);

  device.replug();
  searchUntilLinked(panel);
  EXPECT_EQ(device.openCount(), 1);
  const std::vector<LinkEvent> first = eventsUntil(panel, LinkEvent::Kind::settings);
  EXPECT_TRUE(first.back().adopted);

  device.unplug();
  const FittedPicture picture = FittedPicture::of(Picture::rgb(kSmall, 300, 200));
  panel.startSend(picture);
  eventsUntil(panel, LinkEvent::Kind::ended);
  EXPECT_FALSE(panel.linked());
  // The same Panel finds it again, over a new link.
  device.replug();
  searchUntilLinked(panel);
  EXPECT_EQ(device.openCount(), 2);
}

// The frame-sent report is of the send numbered in it: that of a send handed over before is not
// taken for the next, so a program says "sent" of a frame only once it is on the panel whole.
TEST(LibraryEvents, AFrameSentOfTheSendBeforeIsNotTakenForTheNext) {
  const Bus bus = Bus::virtualPanels({"instant", 1});
  link::VirtualPanel& shown = BusAccess::virtualBackend(bus)->device(0).panel();
  Panel panel = bus.open();
  const FittedPicture picture = FittedPicture::of(Picture::rgb(kSmall, 300, 200));
  const std::uint64_t bytes = 300u * 200 * 2;
  const std::uint64_t first = panel.startSend(picture);
  // Its frame goes out whole; its report waits, not yet taken, while the next send is handed over.
  ASSERT_TRUE(testing::RecordingReports::waitUntil([&] { return shown.pixelBytesReceived() == bytes; }));
  const std::uint64_t next = panel.startSend(picture);
  EXPECT_NE(next, first);

  const std::vector<LinkEvent> events = eventsUntil(panel, LinkEvent::Kind::sent);
  EXPECT_EQ(events.back().frame, next);
  EXPECT_EQ(shown.pixelBytesReceived(), 2 * bytes) << "told sent before its frame was on the panel";
  EXPECT_EQ(panel.settings(), Settings{});
}

TEST(LibraryEvents, NoPanelFoundSaysTheWordsAsked) {
  const Bus bus = Bus::virtualPanels({"instant", 1});
  BusAccess::virtualBackend(bus)->device(0).unplug();
  SearchOptions options;
  options.searches = 1;
  options.notFound = "Nothing there.";
  try {
    bus.open({}, options);
    ADD_FAILURE() << "opened an unplugged panel";
  } catch (const PanelError& error) {
    EXPECT_EQ(error.code(), ErrorCode::noPanel);
    EXPECT_STREQ(error.what(), "Nothing there.");
  }
}

// The transcript is put in place only by keepTranscript(); the snapshot is of the panel chosen.
TEST(LibraryEvents, TheTranscriptAndTheSnapshotOfAVirtualBus) {
  TempDir dir;
  const Bus bus = Bus::virtualPanels({"instant", 2});
  bus.recordTranscript(dir.path("t.jsonl").string());
  {
    Panel panel = bus.open(Selector::port("1-2"));
    panel.send(Picture::rgb(kSmall, 300, 200));
    panel.close();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("t.jsonl")));
  bus.keepTranscript();
  const std::vector<testing::SentFrame> frames = testing::framesOf(testing::readTranscript(dir.path("t.jsonl")));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].whole);

  bus.saveSnapshot(dir.path("s.png").string(), Selector::port("1-2"));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, dir.path("s.png").c_str()), 0);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
  EXPECT_EQ(image.width, 800u);
  EXPECT_EQ(image.height, 480u);
  // 0x40 grey where the picture is, black beside it: the second panel's, not the first's (all black).
  EXPECT_NEAR(rgb[0], 0x40, 4);
  EXPECT_EQ(rgb[(479u * 800 + 799) * 3], 0);

  try {
    bus.saveSnapshot(dir.path("nowhere/s.png").string());
    ADD_FAILURE() << "a snapshot into a missing folder";
  } catch (const PanelError& error) {
    EXPECT_EQ(error.code(), ErrorCode::failed);
    EXPECT_NE(std::string(error.what()).find("Cannot write"), std::string::npos) << error.what();
  }
  EXPECT_THROW(Bus::usb().keepTranscript(), PanelError);
}

}  // namespace
}  // namespace usbpanel
