// SPDX-License-Identifier: MIT
// The virtual back end's clock, device list and opening, its transfer contract and its speed model.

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

// --- Manual clock ----------------------------------------------------------------------------------

TEST(ManualClock, SleepingMovesTimeAtOnceAndOnlyForward) {
  ManualClock clock;
  const Clock::TimePoint start = clock.now();
  clock.sleepFor(1500ms);
  clock.advance(250us);
  // A negative sleep must add nothing: were it applied, the total would come to 1495.25 ms instead
  // of the 1500.25 ms expected below.
  clock.sleepFor(-5ms);
  EXPECT_EQ(clock.now() - start, 1500ms + 250us);
  EXPECT_EQ(clock.elapsed(), 1500ms + 250us);
}

// Four threads each sleep 1000 times for 1 ms on one shared clock. If adding to the time were an
// unsynchronised read and write, overlapping sleeps could lose steps and the sum would fall short
// of 4000 ms.
TEST(ManualClock, SleepsFromSeveralThreadsAllCount) {
  ManualClock clock;
  std::vector<std::thread> sleepers;
  for (int i = 0; i < 4; ++i) {
    sleepers.emplace_back([&clock] {
      for (int j = 0; j < 1000; ++j) clock.sleepFor(1ms);
    });
  }
  // All sleepers must be joined before the clock is read, or the total could be taken while some
  // are still adding to it.
  for (std::thread& sleeper : sleepers) sleeper.join();
  EXPECT_EQ(clock.elapsed(), 4000ms);
}

// --- Device list and opening -----------------------------------------------------------------------

TEST(VirtualBackend, CountsOpensAndDescribesEachDeviceOfTheClass) {
  ManualClock clock;
  VirtualBackend backend(clock);
  // The order of adding fixes the positions opened below: other 0, locked 1, bare 2, panel 3. The
  // references are used again after later additions, so adding a device must not move the earlier
  // ones.
  VirtualDevice& other = backend.addDevice({.vendorId = 0x1234, .productId = 0x5678});
  // No ids are given here, so the defaults apply; they show up as 1981:1112 in the failure detail
  // checked below.
  VirtualDevice& locked = backend.addDevice({.openFailure = OpenFailure::permission});
  VirtualDevice& bare = backend.addDevice({.endpointAddresses = {0x00, 0x81}});
  VirtualDevice& panel = backend.addPanel(VirtualLinkSpeed::full);

  std::unique_ptr<UsbDevice> object = backend.createDevice();
  EXPECT_EQ(backend.deviceObjectsCreated(), 1);
  ASSERT_EQ(object->deviceCount(), 4);

  ASSERT_TRUE(object->open(0));
  EXPECT_EQ(object->vendorId(), 0x1234);
  EXPECT_EQ(object->productId(), 0x5678);
  EXPECT_EQ(object->lastOpenFailure(), OpenFailure::none);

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
  // The order matters as well as the addresses: other tests pick endpoints by index, 0 for control
  // and 2 for out.
  const std::vector<UsbEndpoint*> endpoints = object->endpoints();
  ASSERT_EQ(endpoints.size(), 3u);
  EXPECT_EQ(endpoints[0]->address(), 0x00);
  EXPECT_EQ(endpoints[1]->address(), 0x81);
  EXPECT_EQ(endpoints[2]->address(), 0x02);

  // Position 4 is one past the last device. It reports the same failure as a device that was
  // unplugged after being counted.
  EXPECT_FALSE(object->open(4));
  EXPECT_EQ(object->lastOpenFailure(), OpenFailure::gone);
  EXPECT_FALSE(object->open(-1));

  // The panel's second successful open, which makes its count 2. The locked device shows the
  // difference between the two counters: its refused open is an attempt but not an open.
  ASSERT_TRUE(object->open(3));
  EXPECT_EQ(other.openCount(), 1);
  EXPECT_EQ(locked.openAttempts(), 1);
  EXPECT_EQ(locked.openCount(), 0);
  EXPECT_EQ(bare.openCount(), 1);
  EXPECT_EQ(panel.openCount(), 2);

  // Released before the second object is made, so the totals differ for a while: two created, one
  // released. Both counters are cumulative, not a number of live objects.
  object.reset();
  std::unique_ptr<UsbDevice> second = backend.createDevice();
  EXPECT_EQ(backend.deviceObjectsCreated(), 2);
  EXPECT_EQ(backend.deviceObjectsReleased(), 1);
  second.reset();
  EXPECT_EQ(backend.deviceObjectsReleased(), 2);
}

TEST(VirtualBackend, UnpluggedDeviceLeavesTheEnumerationUntilReplugged) {
  ManualClock clock;
  VirtualBackend backend(clock);
  VirtualDevice& first = backend.addDevice({.vendorId = 0x1234});
  VirtualDevice& panel = backend.addPanel();
  std::unique_ptr<UsbDevice> object = backend.createDevice();

  // Unplugged after the device object was created, so the object has to follow the backend's
  // current list rather than one taken at its creation.
  first.unplug();
  ASSERT_EQ(object->deviceCount(), 1);
  ASSERT_TRUE(object->open(0));
  EXPECT_EQ(object->vendorId(), 0x1981) << "the panel moves up to position 0";
  EXPECT_FALSE(object->open(1));
  EXPECT_EQ(object->lastOpenFailure(), OpenFailure::gone);

  first.replug();
  EXPECT_EQ(object->deviceCount(), 2);
  // The replugged device gets its old position 0 back and the panel returns to 1. The counts prove
  // it: the panel was opened at position 0 before and at 1 now, and the first device not once.
  ASSERT_TRUE(object->open(1));
  EXPECT_EQ(panel.openCount(), 2);
  EXPECT_EQ(first.openCount(), 0);
}

TEST(VirtualBackend, OpenFailureCanChangeWhileTheDeviceStaysPlugged) {
  ManualClock clock;
  VirtualBackend backend(clock);
  VirtualDevice& panel = backend.addPanel();
  panel.setOpenFailure(OpenFailure::busy);
  std::unique_ptr<UsbDevice> object = backend.createDevice();
  EXPECT_FALSE(object->open(0));
  EXPECT_EQ(object->lastOpenFailure(), OpenFailure::busy);
  panel.setOpenFailure(OpenFailure::none);
  EXPECT_TRUE(object->open(0));
  // A successful open also clears the text left by the busy failure before it.
  EXPECT_EQ(object->lastOpenDetail(), "");
}

// --- Transfer contract -----------------------------------------------------------------------------

TEST_F(VirtualPanelTest, OutBytesAreTakenAtCompletionAndInBytesWrittenOnlyThen) {
  Bytes packet = parameterCommand(1, 1, 1);
  const TransferContext sending = out_->startTransfer(packet);
  packet[1] = 42;  // still the host's buffer until completion
  ASSERT_TRUE(out_->waitForTransfer(sending, kTimeout));
  std::size_t moved = 0;
  ASSERT_TRUE(out_->completeTransfer(sending, moved));
  EXPECT_EQ(moved, 64u);
  // Brightness is 42, not the 1 the packet was built with, so the bytes cannot have been copied
  // when the transfer started.
  EXPECT_EQ(panel_->panel().settings().brightness, 42);

  std::array<std::uint8_t, 64> report;
  // A filler that differs from the expected 42, so that a write made too early, at the start of
  // the read, would show.
  report.fill(0xee);
  const TransferContext reading = in_->startTransfer(report);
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
  EXPECT_FALSE(out_->completeTransfer(a, moved)) << "its context was given up by the next start";
  EXPECT_EQ(panel_->panel().settings().brightness, 2);

  // Transfers are numbered from 1 in the order they start, so the count so far plus one selects
  // the next.
  panel_->neverCompleteTransfer(panel_->transfersStarted() + 1);
  const TransferContext stuck = out_->startTransfer(first);
  // Unlike the second start above, this one finds a transfer still under way on the endpoint, and
  // is refused instead of replacing it.
  const TransferContext refused = out_->startTransfer(second);
  EXPECT_TRUE(refused.refused);
  EXPECT_FALSE(out_->waitForTransfer(refused, kTimeout));
  EXPECT_FALSE(out_->completeTransfer(refused, moved));
  EXPECT_EQ(clock_.elapsed(), 0ms) << "a refused transfer is not waited for";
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
  panel_->neverCompleteTransfer(1);
  Bytes packet = parameterCommand(3, 3, 3);
  (void)out_->startTransfer(packet);
  object_.reset();
  // The panel belongs to the backend, not to the released object, so its records can still be
  // read. The dropped transfer is recorded as failed, and its values 3, 3, 3 never reach the
  // settings.
  const std::vector<TransferRecord> records = panel_->panel().transfers();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].ok);
  EXPECT_EQ(panel_->panel().settings(), DisplaySettings{});
}

// --- Speed model -----------------------------------------------------------------------------------

struct SpeedCase {
  VirtualLinkSpeed speed;
  std::size_t bytes;
  std::chrono::nanoseconds due;       // bytes / rate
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

    // A new clock for each case, so that elapsed time starts at zero and one case's waits do not
    // add to the next.
    ManualClock clock;
    VirtualBackend backend(clock);
    backend.addPanel(c.speed);
    std::unique_ptr<UsbDevice> object = backend.createDevice();
    ASSERT_TRUE(object->open(0));
    UsbEndpoint& out = *object->endpoints()[2];
    Bytes bytes(c.bytes, 0);
    const TransferContext context = out.startTransfer(bytes);
    // An instant transfer has no earlier moment to test; the formula below would give it a timeout
    // of -1 ms.
    if (c.due > 0ns) {
      // The last whole millisecond strictly before the due time: 10 ms gives 9, 13.653334 ms gives
      // 13, and 1600 ns gives 0. Without taking off 1 ns, 10 ms would stay 10 and the wait would
      // rightly succeed.
      const auto early = std::chrono::floor<std::chrono::milliseconds>(c.due - 1ns);
      EXPECT_FALSE(out.waitForTransfer(context, early)) << "not done before its time";
      EXPECT_EQ(clock.elapsed(), early) << "a timed-out wait costs exactly its timeout";
    }
    EXPECT_TRUE(out.waitForTransfer(context, kTimeout));
    // The early wait counts towards this total. For 13.653334 ms, 13 ms have passed and the
    // remaining 0.653334 ms costs a full millisecond, giving 14.
    EXPECT_EQ(clock.elapsed(), c.waited);
    std::size_t moved = 0;
    EXPECT_TRUE(out.completeTransfer(context, moved));
    EXPECT_EQ(moved, c.bytes);
  }
}

TEST(VirtualLinkSpeed, NamesRoundTrip) {
  for (const VirtualLinkSpeed speed : {VirtualLinkSpeed::instant, VirtualLinkSpeed::full, VirtualLinkSpeed::high}) {
    EXPECT_EQ(parseLinkSpeed(linkSpeedName(speed)), speed);
  }
  // An unknown name gives no value rather than falling back to some default speed.
  EXPECT_EQ(parseLinkSpeed("super"), std::nullopt);
}

}  // namespace
}  // namespace usbpanel::link
