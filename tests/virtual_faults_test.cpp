// SPDX-License-Identifier: MIT
// The faults the virtual panel injects: failed, never-completing, stalled and short transfers, and unplugs.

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

// --- Faults ----------------------------------------------------------------------------------------

TEST_F(VirtualPanelTest, FailedTransferIsCountedOverBothEndpoints) {
  // Transfers are numbered from 1 over both endpoints together: the probe is 1, the status read 2,
  // the first command 3 and its repeat 4.
  panel_->failTransfer(2);  // the status read
  panel_->failTransfer(3);  // the parameter command after it
  Bytes probe{0};
  EXPECT_TRUE(transfer(*out_, probe).completed);
  // A real status report starts with a 0 byte, so a buffer of zeros could not show whether a
  // failed read wrote to it; 0xee can.
  std::array<std::uint8_t, 64> report;
  report.fill(0xee);
  const Outcome read = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(read.waited) << "a failed transfer is over at once";
  EXPECT_FALSE(read.completed);
  EXPECT_EQ(read.moved, 0u);
  EXPECT_EQ(report[0], 0xee);
  EXPECT_FALSE(send(parameterCommand(1, 2, 3)));
  EXPECT_EQ(panel_->panel().settings(), DisplaySettings{}) << "a failed command does not reach the panel";
  // The fault belonged to transfer 3 alone, so the same bytes go through as transfer 4.
  EXPECT_TRUE(send(parameterCommand(1, 2, 3)));
  // Failed transfers use up a number too, which matters when several faults are planned ahead.
  EXPECT_EQ(panel_->transfersStarted(), 4u);
  EXPECT_EQ(clock_.elapsed(), 0ms);
}

TEST_F(VirtualPanelTest, NeverCompletingTransferTimesOutOnTheClockAndIsCancelled) {
  panel_->neverCompleteTransfer(1);
  std::array<std::uint8_t, 64> report;
  report.fill(0xee);
  const Outcome stuck = transfer(*in_, report.data(), report.size());
  EXPECT_FALSE(stuck.waited);
  EXPECT_FALSE(stuck.completed);
  // The wait runs on the manual clock and uses up exactly the default timeout.
  EXPECT_EQ(clock_.elapsed(), kTimeout);
  EXPECT_EQ(report[0], 0xee) << "a cancelled read writes nothing";

  const Outcome next = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(next.completed) << "the endpoint is free again after the cancellation";
  // Still one timeout in total: the second read was not held up by the first.
  EXPECT_EQ(clock_.elapsed(), kTimeout);
}

TEST_F(VirtualPanelTest, StalledStatusReadsLeaveOutTransfersAlone) {
  panel_->stallStatusReads();
  std::array<std::uint8_t, 64> report{};
  // A stall lasts until it is switched off, unlike a fault tied to one transfer number, so both
  // reads time out and use 300 ms each.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(transfer(*in_, report.data(), report.size(), 300ms).waited);
  EXPECT_TRUE(send(parameterCommand(4, 5, 6)));
  // Two reads of 300 ms make 600 ms; the command between the stall and this check added nothing.
  EXPECT_EQ(clock_.elapsed(), 600ms);
  panel_->stallStatusReads(false);
  EXPECT_TRUE(transfer(*in_, report.data(), report.size()).completed);
  // The first setting sits in byte 1, after the leading 0, so the command sent during the stall
  // did take effect.
  EXPECT_EQ(report[1], 4);
}

TEST_F(VirtualPanelTest, ShortStatusReadsLeaveTheRestOfTheBuffer) {
  ASSERT_TRUE(send(parameterCommand(10, 20, 30)));
  // With a limit of 2 the read delivers the leading 0 and the first setting, 10; the settings 20
  // and 30 stay behind and bytes 2 and 3 keep their 0xee.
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

  // The limit holds for every status read until this call lifts it.
  panel_->fullStatusReads();
  outcome = transfer(*in_, report.data(), report.size());
  EXPECT_EQ(outcome.moved, 64u);
  EXPECT_EQ(report[3], 30);
}

TEST_F(VirtualPanelTest, UnplugFailsTheTransferUnderWayAndRefusesLaterOnesUntilReopened) {
  // Holding the first transfer open guarantees that the unplug meets one still under way.
  panel_->neverCompleteTransfer(1);
  Bytes packet = parameterCommand(1, 2, 3);
  const TransferContext underWay = out_->startTransfer(packet);
  panel_->unplug();
  // True means only that the transfer is over; whether it succeeded comes from completeTransfer
  // below.
  EXPECT_TRUE(out_->waitForTransfer(underWay, kTimeout)) << "the wait ends at once";
  // Starts at 99 so that the check for 0 shows the failed completion sets the count itself.
  std::size_t moved = 99;
  EXPECT_FALSE(out_->completeTransfer(underWay, moved));
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(clock_.elapsed(), 0ms);

  EXPECT_TRUE(transfer(*out_, packet).refused);
  // A device object can be made while nothing is attached. The same object sees the panel again
  // after the replug without being made anew.
  std::unique_ptr<UsbDevice> other = backend_.createDevice();
  EXPECT_EQ(other->deviceCount(), 0);
  EXPECT_FALSE(other->open(0));
  EXPECT_EQ(other->lastOpenFailure(), OpenFailure::gone);

  panel_->replug();
  EXPECT_EQ(other->deviceCount(), 1);
  // Endpoints of the open made before the unplug stay dead; a new open brings live ones.
  EXPECT_TRUE(transfer(*out_, packet).refused);
  reopen(0);
  EXPECT_TRUE(send(parameterCommand(1, 2, 3)));
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{1, 2, 3}));
  // The first open and the reopen make 2; the open that failed while the panel was gone is not
  // counted.
  EXPECT_EQ(panel_->openCount(), 2);
}

TEST_F(VirtualPanelTest, UnplugAtTheNthTransferFailsThatOne) {
  panel_->unplugAtTransfer(3);
  EXPECT_TRUE(send(parameterCommand(1, 1, 1)));
  EXPECT_TRUE(send(parameterCommand(2, 2, 2)));
  Bytes packet = parameterCommand(3, 3, 3);
  const Outcome third = transfer(*out_, packet);
  EXPECT_FALSE(third.refused) << "it was on its way when the device went";
  EXPECT_TRUE(third.waited);
  EXPECT_FALSE(third.completed);
  // The panel model stays readable after the unplug and keeps what the second command set; the
  // third never reached it.
  EXPECT_EQ(panel_->panel().settings(), (DisplaySettings{2, 2, 2}));
  EXPECT_FALSE(panel_->attached());
}

TEST_F(VirtualPanelTest, UnplugAfterAClockTimeEndsTheWaitThen) {
  panel_->unplugAfter(300ms);
  EXPECT_TRUE(send(parameterCommand(1, 1, 1)));
  // Aims the fault at the very next transfer whatever came before: one command has started, so
  // this is number 2.
  panel_->neverCompleteTransfer(panel_->transfersStarted() + 1);
  std::array<std::uint8_t, 64> report{};
  const Outcome outcome = transfer(*in_, report.data(), report.size());
  EXPECT_TRUE(outcome.waited);
  EXPECT_FALSE(outcome.completed);
  // The wait ends at the moment of the unplug, not at the timeout.
  EXPECT_EQ(clock_.elapsed(), 300ms);
  EXPECT_EQ(backend_.deviceCount(), 0);
}

TEST(VirtualFaults, TransferThatCompletedBeforeTheUnplugStands) {
  ManualClock clock;
  VirtualBackend backend(clock);
  // The link speed gives transfers a duration here: 12,000 bytes take 10 ms, so 120,000 bytes take
  // 100 ms.
  VirtualDevice& panel = backend.addPanel(VirtualLinkSpeed::full);
  std::unique_ptr<UsbDevice> object = backend.createDevice();
  ASSERT_TRUE(object->open(0));
  // Endpoint 2 is the out endpoint; the tests that read status use endpoint 1.
  UsbEndpoint& out = *object->endpoints()[2];
  Bytes early(12000, 0);  // 10 ms at full speed
  Bytes late(120000, 0);  // 100 ms
  panel.unplugAfter(50ms);

  const TransferContext first = out.startTransfer(early);
  // The transfer was due at 10 ms and the unplug at 50 ms. The result follows from those times,
  // not from the 200 ms at which the host asks.
  clock.advance(200ms);  // the host looks only after the unplug
  std::size_t moved = 0;
  EXPECT_TRUE(out.completeTransfer(first, moved));
  EXPECT_EQ(moved, early.size());

  panel.replug();
  // The old endpoint stays dead after a replug, so the device is opened again and its endpoint
  // fetched afresh.
  ASSERT_TRUE(object->open(0));
  UsbEndpoint& reopened = *object->endpoints()[2];
  // The delay counts from this call: the clock stands at 200 ms, so the unplug falls at 250 ms,
  // before the second transfer would end at 300 ms.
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
  // Written by the worker and polled by the test thread, hence atomic.
  std::atomic<int> rounds{0};

  std::thread worker([&] {
    for (;;) {
      Bytes packet = parameterCommand(static_cast<std::uint8_t>(rounds.load()), 0, 0);
      std::array<std::uint8_t, 64> report{};
      // The only way out of the loop: if transfers went on completing after the unplug, the join
      // below would never return.
      if (!transfer(out, packet).completed || !transfer(in, report.data(), report.size()).completed) return;
      rounds.fetch_add(1);
    }
  });
  while (rounds.load() < 20) std::this_thread::yield();
  panel.shortStatusReads(3);  // faults change under the worker's feet
  panel.unplug();
  worker.join();

  EXPECT_GE(rounds.load(), 20);
  EXPECT_FALSE(panel.attached());
  const std::vector<TransferRecord> records = panel.panel().transfers();
  ASSERT_FALSE(records.empty());
  // The worker stops at its first transfer that does not complete, so the panel's last record is a
  // failed one.
  EXPECT_FALSE(records.back().ok);
}

TEST(VirtualFaults, UnplugEndsAWaitOnTheRealClock) {
  VirtualBackend backend(systemClock());
  VirtualDevice& panel = backend.addPanel();
  std::unique_ptr<UsbDevice> object = backend.createDevice();
  ASSERT_TRUE(object->open(0));
  UsbEndpoint& in = *object->endpoints()[1];
  panel.stallStatusReads();
  std::array<std::uint8_t, 64> report{};
  const TransferContext context = in.startTransfer(report);
  std::thread unplugger([&panel] {
    // Gives the main thread time to enter its wait. An earlier unplug would end the wait as well,
    // so the result does not hang on this delay.
    std::this_thread::sleep_for(20ms);
    panel.unplug();
  });
  // Without the unplug this wait would time out and answer false.
  EXPECT_TRUE(in.waitForTransfer(context, 10s));
  unplugger.join();
  std::size_t moved = 0;
  EXPECT_FALSE(in.completeTransfer(context, moved));
}

}  // namespace
}  // namespace usbpanel::link
