// SPDX-License-Identifier: MIT
// The libusb back end end to end, the worker's side: transfers, and one whole link through the worker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <libusb.h>

#include "link/Unit2.h"
#include "link/libusb/libusb_backend.h"
#include "link/libusb/libusb_open_failure.h"
#include "link/protocol.h"
#include "usb_emulation/umockdev_preload.h"
#include "usb_emulation/usb_descriptors.h"
#include "usb_emulation/usb_testbed.h"
#include "support/libusb_emulated_fixture.h"

namespace usbpanel::link {
namespace {

using testing::EmulatedUsbDevice;
using testing::kPanelIn;
using testing::kPanelOut;
using Bytes = std::vector<std::uint8_t>;

// ----- the worker's side: transfers.

TEST_F(LibusbOnEmulatedUsb, OutTransfersCarryExactlyTheirBytesZeroIncluded) {
  EmulatedUsbDevice& panel = addPanel(2);
  auto device = openOnlyPanel();
  // Index 2 is the OUT endpoint and index 1 the IN one; at() throws on a shorter list where []
  // would read past its end.
  UsbEndpoint& out = *device->endpoints().at(2);

  // The zero size is a case of its own: line by line the same calls, yet the panel must receive
  // one empty transfer, which is not the same as receiving none.
  for (std::size_t size : {1u, 64u, 16384u, 0u}) {
    // The pattern must stay alive until the transfer completes, as the endpoint is only lent these
    // bytes.
    Bytes sent = pattern(size, static_cast<std::uint8_t>(size));
    const TransferContext context = out.startTransfer(sent);
    ASSERT_FALSE(context.refused) << size;
    ASSERT_TRUE(out.waitForTransfer(context, kTransferTimeout)) << size;
    // A value that matches none of the sizes, so the check on length can pass only if
    // completeTransfer wrote it.
    std::size_t length = 12345;
    EXPECT_TRUE(out.completeTransfer(context, length)) << size;
    EXPECT_EQ(length, size);
    // Compared with a list of one, so a transfer split in two, sent twice or left over from the
    // round before fails here.
    EXPECT_EQ(panel.takeOut(kPanelOut), std::vector<Bytes>{sent}) << size;
  }
}

TEST_F(LibusbOnEmulatedUsb, AShortInBringsWhatCameAndLeavesTheRestOfTheBuffer) {
  EmulatedUsbDevice& panel = addPanel(2);
  auto device = openOnlyPanel();
  UsbEndpoint& in = *device->endpoints().at(1);
  const Bytes answer = {0x00, 0x11, 0x22, 0x33};

  // An answer may already be waiting when the read starts, or arrive while the read is under way;
  // both orders must give the same result.
  for (bool answerFirst : {true, false}) {
    // The filler 0xEE does not occur in the answer, so a byte that the transfer wrote can be told
    // from one it left alone.
    Bytes buffer(64, 0xEE);
    if (answerFirst) panel.queueIn(kPanelIn, answer);
    const TransferContext context = in.startTransfer(buffer);
    if (!answerFirst) panel.queueIn(kPanelIn, answer);
    ASSERT_TRUE(in.waitForTransfer(context, kTransferTimeout)) << answerFirst;
    // Goes in as the room in the buffer, 64, and must come back as the 4 bytes that arrived.
    std::size_t length = buffer.size();
    EXPECT_TRUE(in.completeTransfer(context, length));
    EXPECT_EQ(length, answer.size());
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + 4, buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
  }
}

// The one case on the real clock: the worker's whole wait, then the cancellation.
TEST_F(LibusbOnEmulatedUsb, AnInNeverAnsweredIsCancelledAfterTheWaitAndTheEndpointGoesOn) {
  EmulatedUsbDevice& panel = addPanel(2);
  auto device = openOnlyPanel();
  UsbEndpoint& in = *device->endpoints().at(1);
  Bytes buffer(64, 0);

  const TransferContext context = in.startTransfer(buffer);
  // Taken after the transfer was started, so the time measured is that of the wait alone.
  const auto start = std::chrono::steady_clock::now();
  // A false result means only that the limit passed. The transfer is still in flight and may still
  // write into the buffer, so it has to be cancelled before the buffer can go.
  EXPECT_FALSE(in.waitForTransfer(context, kTransferTimeout));
  EXPECT_GE(std::chrono::steady_clock::now() - start, kTransferTimeout);
  EXPECT_EQ(panel.urbsInFlight(), 1u);
  in.cancelTransfer(context);
  EXPECT_EQ(panel.discards(), 1);
  EXPECT_EQ(panel.urbsInFlight(), 0u);  // reaped: the cancellation has taken effect
  std::size_t length = buffer.size();
  // A cancelled transfer still has to be completed: that reports the failure and sets length,
  // passed in as 64, to 0.
  EXPECT_FALSE(in.completeTransfer(context, length));
  EXPECT_EQ(length, 0u);

  // The same endpoint and buffer are used again. The buffer was all zeros and the cancelled read
  // brought nothing, so 0x42 can come only from this second read.
  panel.queueIn(kPanelIn, {0x00, 0x42});
  const TransferContext next = in.startTransfer(buffer);
  ASSERT_TRUE(in.waitForTransfer(next, kEventLimit));
  EXPECT_TRUE(in.completeTransfer(next, length));
  EXPECT_EQ(buffer[1], 0x42);
}

TEST_F(LibusbOnEmulatedUsb, AnUnplugFailsTheTransferUnderWayAndRefusesTheNext) {
  EmulatedUsbDevice& panel = addPanel(2);
  auto device = openOnlyPanel();
  UsbEndpoint& in = *device->endpoints().at(1);
  UsbEndpoint& out = *device->endpoints().at(2);
  Bytes buffer(64, 0);

  // Started before the unplug, so that the disconnect meets a transfer in flight.
  const TransferContext underWay = in.startTransfer(buffer);
  panel.unplug();
  // Completed by the disconnect, well within the wait: it does not run into the time-out.
  EXPECT_TRUE(in.waitForTransfer(underWay, kEventLimit));
  std::size_t length = buffer.size();
  // The wait succeeded but the completion fails: waiting tells that the transfer is over, and
  // completeTransfer tells whether it worked.
  EXPECT_FALSE(in.completeTransfer(underWay, length));

  // The other endpoint had nothing in flight, so its refusal comes from the vanished device and
  // not from the read that failed before.
  const TransferContext next = out.startTransfer({buffer.data(), 64});
  EXPECT_TRUE(next.refused);
  const auto start = std::chrono::steady_clock::now();
  // A refused context may still be passed to the wait and to the completion; both return false, so
  // a caller needs no separate path for it.
  EXPECT_FALSE(out.waitForTransfer(next, kEventLimit));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kEventLimit / 2);  // at once, not at the limit
  EXPECT_FALSE(out.completeTransfer(next, length));
  device.reset();  // releasing a vanished device returns
  EXPECT_EQ(panel.urbsInFlight(), 0u);
}

TEST_F(LibusbOnEmulatedUsb, ReleaseLeavesNoTransferInFlightAndGivesTheInterfaceBack) {
  EmulatedUsbDevice& panel = addPanel(2);
  Bytes buffer(64, 0);  // outlives the device: the transfer below may write into it until released
  auto device = openOnlyPanel();

  // Nothing in flight: the interface is released and nothing is cancelled.
  ASSERT_TRUE(device->open(0));
  // Opening again has released the interface once by now. The count of 2 at the end is this one
  // plus the release when the device object is destroyed.
  EXPECT_EQ(panel.releases(), 1);
  EXPECT_EQ(panel.discards(), 0);

  // A read still waiting when the device object goes.
  UsbEndpoint& in = *device->endpoints().at(1);
  // The context is dropped on purpose: nothing here waits for, cancels or completes the read, so
  // the device's destructor has to.
  in.startTransfer(buffer);
  // Without a read really in flight, the checks after the reset would prove nothing about
  // cancelling it.
  ASSERT_EQ(panel.urbsInFlight(), 1u);
  device.reset();
  EXPECT_EQ(panel.discards(), 1);
  EXPECT_EQ(panel.urbsInFlight(), 0u);
  EXPECT_EQ(panel.releases(), 2);
  EXPECT_TRUE(panel.unhandledRequests().empty());
}

// ----- one whole link through the worker.

class LinkRecorder final : public LinkReports {
 public:
  // Reports arrive on the worker's thread while the test's thread may be reading, so each access
  // to the recorded values takes the mutex.
  void showProgress(int percent) override {
    std::scoped_lock lock(mutex_);
    progress_.push_back(percent);
  }
  void adoptSettings(DisplaySettings reported, std::uint64_t) override {
    std::scoped_lock lock(mutex_);
    settings_.push_back(reported);
    // Only this report wakes a waiter, since waitForSettings is the only wait. Progress and the
    // end of the link are read after the worker has been joined.
    changed_.notify_all();
  }
  void frameSent(FrameId) override {}
  void linkEnded() override {
    std::scoped_lock lock(mutex_);
    ended_ = true;
  }

  bool waitForSettings(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate looks at the recorded list, so settings adopted before the call count at once,
    // and a wake-up without settings goes on waiting. The result is false if the limit passes
    // first.
    return changed_.wait_for(lock, limit, [this] { return !settings_.empty(); });
  }
  std::vector<int> progress() {
    std::scoped_lock lock(mutex_);
    // Returned as a copy, so the caller can look through it after the lock is gone.
    return progress_;
  }
  std::vector<DisplaySettings> settings() {
    std::scoped_lock lock(mutex_);
    return settings_;
  }
  bool ended() {
    std::scoped_lock lock(mutex_);
    return ended_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> progress_;
  std::vector<DisplaySettings> settings_;
  bool ended_ = false;
};

// The status pause is the worker's own business; this link need not sit through it.
class NoPauseClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::milliseconds) override {}
};

TEST_F(LibusbOnEmulatedUsb, AWholeLinkSendsProbeCommandAndChunksThenReadsTheStatus) {
  EmulatedUsbDevice& panel = addPanel(2);
  // Every read gets an answer, so the worker may read the status more than once before it stops;
  // that is why only the first adopted settings are compared below. The leading 0x00 is not part
  // of them.
  panel.answerEveryIn(kPanelIn, {0x00, 10, 20, 30});
  auto device = openOnlyPanel();
  const std::vector<UsbEndpoint*> endpoints = device->endpoints();
  ASSERT_EQ(endpoints.size(), 3u);

  // 84 x 201 pixels: two full chunks and a remainder of 1,000 bytes.
  constexpr std::uint32_t kFrameBytes = 84 * 201 * 2;
  const Bytes frame = pattern(kFrameBytes, 3);
  LinkShared shared;
  {
    // Frame, command and both pending flags are filled in under the lock, before the worker
    // starts, so it finds a complete picture waiting.
    std::scoped_lock lock(shared.LinkLock);
    std::copy(frame.begin(), frame.end(), shared.frame.bytes.begin());
    shared.frame.byteCount = kFrameBytes;
    writePictureCommand(shared.commandPacket, composePictureHeader({0, 0, 84, 201, 0}, {1, 2, 3}, kFrameBytes));
    shared.flags.CommandPending = true;
    shared.flags.PicturePending = true;
  }
  // Copied before the worker starts, so the comparison is with what was handed over, whatever
  // happens to the shared packet later.
  const CommandPacket command = shared.commandPacket;
  // Set before start, and cleared further down to make the worker leave its loop.
  shared.flags.LinkRunning = true;

  LinkRecorder reports;
  NoPauseClock clock;
  // The OUT endpoint comes first in the pair, then the IN one.
  USB_Connect worker(shared, {endpoints[2], endpoints[1]}, reports, clock);
  worker.start(ThreadPriority::highest);
  // Five transfers: the probe, the command, two full chunks and the remainder.
  const bool chunksCame = panel.waitForOut(kPanelOut, 5, kEventLimit);
  const bool statusCame = reports.waitForSettings(kEventLimit);
  // A failed ASSERT leaves the function at once, so both outcomes are kept in variables until the
  // worker has been stopped and joined. It uses shared, reports and clock, which live on this
  // stack.
  shared.flags.LinkRunning = false;
  worker.waitFor();
  ASSERT_TRUE(chunksCame);
  ASSERT_TRUE(statusCame);

  const std::vector<Bytes> sent = panel.takeOut(kPanelOut);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], Bytes{kProbeByte});
  EXPECT_EQ(sent[1], Bytes(command.begin(), command.end()));
  EXPECT_EQ(sent[2], Bytes(frame.begin(), frame.begin() + kStreamChunkBytes));
  EXPECT_EQ(sent[3], Bytes(frame.begin() + kStreamChunkBytes, frame.begin() + 2 * kStreamChunkBytes));
  // Starts at byte 32,768 of 33,768, which leaves the 1,000 bytes of the remainder.
  EXPECT_EQ(sent[4], Bytes(frame.begin() + 2 * kStreamChunkBytes, frame.end()));
  // The two full chunks bring 50 and 100, and the finished stream brings the display back to 0.
  EXPECT_EQ(reports.progress(), (std::vector<int>{50, 100, 0}));
  EXPECT_EQ(reports.settings().front(), (DisplaySettings{10, 20, 30}));
  EXPECT_TRUE(reports.ended());
  EXPECT_FALSE(shared.flags.PicturePending);
  EXPECT_EQ(panel.urbsInFlight(), 0u);
}

}  // namespace
}  // namespace usbpanel::link
