// SPDX-License-Identifier: MIT
// The libusb back end end to end: real libusb over devices that umockdev emulates in this process.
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

namespace usbpanel::link {
namespace {

using testing::EmulatedUsbDevice;
using testing::EmulatedUsbOptions;
using testing::kPanelIn;
using testing::kPanelOut;
using testing::UrbKind;
using Bytes = std::vector<std::uint8_t>;

// Long enough never to be reached by a transfer that works; the tests wait on events, not on time.
constexpr std::chrono::milliseconds kEventLimit{5000};

// Fills a buffer that makes misplaced data visible. The step of 7 alone would repeat after 256
// bytes, so i >> 8 shifts each later block by one: with seed 3, byte 0 is 3, byte 1 is 10, byte
// 256 is 4 and byte 16384 is 67. Two chunks of a frame swapped or sent twice would therefore not
// compare equal.
Bytes pattern(std::size_t length, std::uint8_t seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

// Holds one emulated bus and one lazily made back end per test. A test adds its devices first,
// then calls backend() or openOnlyPanel(); a device added after that first call would come too
// late for the enumeration.
class LibusbOnEmulatedUsb : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests of this fixture may assume the
  // emulation is in place.
  void SetUp() override {
    if (!testing::umockdevPreloaded()) {
      GTEST_SKIP() << "libumockdev-preload.so.0 could not be preloaded (is umockdev installed?); "
                      "the emulated USB devices need it";
    }
  }

  // A non-zero claimErrno makes claiming the interface fail with that errno, while the panel is
  // still counted; 0 lets the claim succeed.
  EmulatedUsbDevice& addPanel(int address, int claimErrno = 0) {
    return addDevice(testing::panelDescriptors(), address, claimErrno);
  }

  // Address 3 gets port 4, which the back end reports as "1-4" on bus 1. The returned reference
  // belongs to the test bed and is used to inspect or unplug the device later.
  EmulatedUsbDevice& addDevice(Bytes descriptors, int address, int claimErrno = 0) {
    EmulatedUsbOptions options;
    options.descriptors = std::move(descriptors);
    options.address = address;
    options.port = address + 1;  // not the address, so that the two cannot be mistaken for each other
    options.claimErrno = claimErrno;
    return testbed_.addDevice(std::move(options));
  }

  // Made after the devices: libusb enumerates when its context starts.
  UsbBackend& backend() {
    // Later calls return the same back end, so device objects made one after the other in a test
    // share it.
    if (!backend_) backend_.emplace();
    return *backend_;
  }

  // Checks with EXPECT, because ASSERT needs a function that returns void. A failed open is
  // therefore recorded but the test goes on, with an empty endpoint list; callers that index with
  // at() then get an exception instead of reading past the end.
  std::unique_ptr<UsbDevice> openOnlyPanel() {
    auto device = backend().createDevice();
    EXPECT_EQ(device->deviceCount(), 1);
    EXPECT_TRUE(device->open(0)) << device->lastOpenDetail();
    return device;
  }

  // Members are destroyed in reverse order of declaration, so backend_ goes first and the test bed
  // after it. Swapping these two lines would break that.
  testing::UsbTestbed testbed_;  // goes last: libusb's context must not outlive it
  std::optional<LibusbBackend> backend_;
};

// ----- discovery's side: counting, opening, the endpoint list, failures.

TEST_F(LibusbOnEmulatedUsb, CountsOnlyPanelsAndOpensThemInTurnWithoutTouchingOthers) {
  // The decoys take addresses 2 and 4 around the panels at 3 and 5, so a panel's index cannot
  // simply be its place on the bus.
  EmulatedUsbDevice& otherProduct = addDevice(testing::panelDescriptors(0x1981, 0x1113), 2);
  EmulatedUsbDevice& panelA = addPanel(3);
  EmulatedUsbDevice& otherVendor = addDevice(testing::panelDescriptors(0x1982, 0x1112), 4);
  EmulatedUsbDevice& panelB = addPanel(5);

  auto device = backend().createDevice();
  ASSERT_EQ(device->deviceCount(), 2);
  // A set, because the test does not fix which panel has index 0. Opening the same panel twice
  // would leave one entry and fail the comparison below.
  std::set<std::pair<int, std::string>> addresses;
  for (int index : {0, 1}) {
    ASSERT_EQ(device->deviceCount(), 2);  // the discovery counts before every step
    // Opening index 1 on the same device object also gives up the panel opened at index 0; the
    // release counts below depend on that.
    ASSERT_TRUE(device->open(index)) << device->lastOpenDetail();
    EXPECT_EQ(device->lastOpenFailure(), OpenFailure::none);
    EXPECT_EQ(device->vendorId(), kPanelVendorId);
    EXPECT_EQ(device->productId(), kPanelProductId);
    EXPECT_EQ(device->info().bus, 1);
    EXPECT_EQ(device->info().speed, UsbSpeed::high);
    addresses.emplace(device->info().address, device->info().port);
  }
  EXPECT_EQ(addresses, (std::set<std::pair<int, std::string>>{{3, "1-4"}, {5, "1-6"}}));
  // The panel opened last is still claimed here. Its release has to happen before the counts are
  // read, or it would show 0 releases.
  device.reset();

  for (EmulatedUsbDevice* panel : {&panelA, &panelB}) {
    EXPECT_EQ(panel->opens(), 1);
    EXPECT_EQ(panel->claims(), 1);
    EXPECT_EQ(panel->releases(), 1);  // given back once: by the next open, or by the release
  }
  for (EmulatedUsbDevice* other : {&otherProduct, &otherVendor}) {
    // Zero opens and zero ioctls mean the other devices were told apart from their descriptors
    // alone, without disturbing whoever uses them.
    EXPECT_EQ(other->opens(), 0);
    EXPECT_EQ(other->ioctls(), 0);
  }
}

TEST_F(LibusbOnEmulatedUsb, ListsTheControlEndpointThenInterfaceZeroInDescriptorOrder) {
  // The order is deliberately not sorted: by address, 0x02 would come before 0x81. Bit 7 of an
  // endpoint address marks the in direction, so this is in, out, in.
  const std::vector<testing::EndpointDescriptor> layout = {{0x81, testing::kBulkEndpoint, 512},
                                                           {0x02, testing::kBulkEndpoint, 512},
                                                           {0x83, testing::kInterruptEndpoint, 64}};
  EmulatedUsbDevice& panel = addDevice(testing::usbDescriptors(kPanelVendorId, kPanelProductId, layout), 2);
  // Both in endpoints need a standing answer, since the loop below waits for a transfer on each;
  // without one the wait would run to its limit.
  panel.answerEveryIn(0x81, {0x01});
  panel.answerEveryIn(0x83, {0x5A});
  auto device = openOnlyPanel();

  const std::vector<UsbEndpoint*> endpoints = device->endpoints();
  std::vector<int> addresses;
  for (UsbEndpoint* endpoint : endpoints) addresses.push_back(endpoint->address());
  ASSERT_EQ(addresses, (std::vector<int>{0x00, 0x81, 0x02, 0x83}));

  // The control endpoint is listed but carries nothing.
  std::uint8_t byte = 0;
  // A refused context may still be passed to the wait and to the completion. Both return false,
  // and length starts at 1 so that the 0 shows it was written.
  const TransferContext refused = endpoints[0]->startTransfer({&byte, 1});
  EXPECT_TRUE(refused.refused);
  EXPECT_FALSE(endpoints[0]->waitForTransfer(refused, kEventLimit));
  std::size_t length = 1;
  EXPECT_FALSE(endpoints[0]->completeTransfer(refused, length));
  EXPECT_EQ(length, 0u);

  // Each endpoint's transfers are of the kind its descriptor gives.
  for (UsbEndpoint* endpoint : {endpoints[1], endpoints[2], endpoints[3]}) {
    Bytes buffer(8);
    const TransferContext context = endpoint->startTransfer(buffer);
    ASSERT_TRUE(endpoint->waitForTransfer(context, kEventLimit));
    EXPECT_TRUE(endpoint->completeTransfer(context, length));
  }
  EXPECT_EQ(panel.lastUrbKind(0x81), UrbKind::bulk);
  EXPECT_EQ(panel.lastUrbKind(0x02), UrbKind::bulk);
  EXPECT_EQ(panel.lastUrbKind(0x83), UrbKind::interrupt);
}

// The four panels share one set of descriptors and differ in the setting they report as current.
// Setting 1 of interface 2 gives 0x81 and 0x02, setting 0 gives 0x83; 0x84 belongs to interface 3
// and must not turn up in a list.
TEST_F(LibusbOnEmulatedUsb, TakesTheFirstInterfaceInItsCurrentSettingAndClaimsThatInterface) {
  // Interface 2 in settings 0 and 1, then interface 3; nothing is interface 0.
  const std::vector<testing::InterfaceDescriptor> layout = {
      {2, 0, {{0x83, testing::kInterruptEndpoint, 64}}},
      {2, 1, {{0x81, testing::kBulkEndpoint, 512}, {0x02, testing::kBulkEndpoint, 512}}},
      {3, 0, {{0x84, testing::kBulkEndpoint, 512}}},
  };
  struct Case {
    // Doubles as the key that finds the case again after an open, because the index order of the
    // panels is not assumed to match this table.
    int address;
    std::optional<std::uint8_t> current;  // what GET_INTERFACE answers; none: the request stalls
    std::vector<int> endpoints;
  } cases[] = {
      {2, 1, {0x00, 0x81, 0x02}},
      {3, 0, {0x00, 0x83}},
      {4, std::nullopt, {0x00, 0x83}},  // no answer: the setting a configured interface starts in
      {5, 7, {0x00, 0x83}},             // a setting it does not list: the first listed
  };
  std::vector<EmulatedUsbDevice*> panels;
  for (const Case& c : cases) {
    EmulatedUsbOptions options;
    options.descriptors = testing::usbDescriptors(kPanelVendorId, kPanelProductId, layout);
    options.address = options.port = c.address;
    options.currentAlternateSetting = c.current;
    panels.push_back(&testbed_.addDevice(std::move(options)));
  }
  auto device = backend().createDevice();
  ASSERT_EQ(device->deviceCount(), static_cast<int>(std::size(cases)));
  for (int index = 0; index < device->deviceCount(); ++index) {
    ASSERT_TRUE(device->open(index)) << device->lastOpenDetail();
    const int address = device->info().address;
    const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return k.address == address; });
    ASSERT_NE(c, std::end(cases));
    SCOPED_TRACE(address);
    std::vector<int> addresses;
    for (UsbEndpoint* endpoint : device->endpoints()) addresses.push_back(endpoint->address());
    EXPECT_EQ(addresses, c->endpoints);
    // The panels were added in table order, so the distance of c from the start is the panel's
    // index. Comparing the whole list also proves that interface 2 was claimed once and nothing
    // else was.
    EXPECT_EQ(panels[static_cast<std::size_t>(c - std::begin(cases))]->claimedInterfaces(), std::vector<unsigned>{2});
  }
  device.reset();
  for (EmulatedUsbDevice* panel : panels) EXPECT_EQ(panel->releasedInterfaces(), std::vector<unsigned>{2});

  // The endpoints found carry the link: a whole out transfer reaches the device on them.
  auto again = backend().createDevice();
  ASSERT_EQ(again->deviceCount(), static_cast<int>(std::size(cases)));
  for (int index = 0; index < again->deviceCount(); ++index) {
    ASSERT_TRUE(again->open(index));
    // Of the four panels, the one at address 2 is the one whose current setting has an out
    // endpoint; the rest are opened and passed over.
    if (again->info().address != 2) continue;
    Bytes sent = pattern(64, 9);
    // The list for this panel is 0x00, 0x81, 0x02, which puts the out endpoint at index 2.
    UsbEndpoint& out = *again->endpoints()[2];
    const TransferContext context = out.startTransfer(sent);
    ASSERT_TRUE(out.waitForTransfer(context, kEventLimit));
    std::size_t length = 0;
    EXPECT_TRUE(out.completeTransfer(context, length));
    EXPECT_EQ(panels[0]->takeOut(0x02), std::vector<Bytes>{sent});
  }
}

TEST_F(LibusbOnEmulatedUsb, AClaimedInterfaceFailsTheOpenAsBusyAndTheOtherPanelStillOpens) {
  EmulatedUsbDevice& held = addPanel(2, EBUSY);
  addPanel(3);
  auto device = backend().createDevice();
  ASSERT_EQ(device->deviceCount(), 2);

  std::vector<int> opened;
  std::vector<OpenFailure> failures;
  // The held panel may come first or second, so both outcomes are handled in either order. If it
  // comes first, the open after it must also clear the earlier failure and its detail.
  for (int index = 0; index < 2; ++index) {
    if (device->open(index)) {
      opened.push_back(device->info().address);
      EXPECT_EQ(device->lastOpenFailure(), OpenFailure::none);
      EXPECT_EQ(device->lastOpenDetail(), "");
      continue;
    }
    failures.push_back(device->lastOpenFailure());
    EXPECT_EQ(device->info().address, 2);  // the failure tells which device
    EXPECT_EQ(device->info().port, "1-3");
    EXPECT_NE(device->lastOpenDetail().find(libusb_strerror(LIBUSB_ERROR_BUSY)), std::string::npos)
        << device->lastOpenDetail();
    // A failed open leaves no endpoints behind, neither its own nor those of a panel opened before
    // it.
    EXPECT_TRUE(device->endpoints().empty());
  }
  EXPECT_EQ(opened, std::vector<int>{3});
  EXPECT_EQ(failures, std::vector<OpenFailure>{OpenFailure::busy});
  EXPECT_EQ(held.claims(), 1);
  EXPECT_EQ(held.releases(), 0);  // never claimed, so never released
}

TEST_F(LibusbOnEmulatedUsb, ABusyPanelNamesTheProcessThatHoldsItsNode) {
  const EmulatedUsbDevice& panel = addPanel(2, EBUSY);
  auto device = backend().createDevice();
  ASSERT_EQ(device->deviceCount(), 1);

  // Another program with the node open: a child that inherits an open descriptor of it.
  const int node = ::open(panel.devnode().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(node, 0) << std::strerror(errno);
  // The descriptor was opened without O_CLOEXEC, so it stays open in the child even after execlp.
  // Once the parent closes its copy, the child is the holder that is left.
  const pid_t holder = fork();
  if (holder == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    // Reached when execlp fails. _exit ends the child without running the exit handlers and stdio
    // flushes it inherited from the test process.
    _exit(127);
  }
  ::close(node);
  ASSERT_GT(holder, 0);

  // An EXPECT on purpose: an ASSERT would leave the test here on failure, with the child still
  // running.
  EXPECT_FALSE(device->open(0));
  // The text is taken while the holder is still alive; after that the child can be killed, and
  // waitpid collects it so that no zombie remains.
  const std::string detail = device->lastOpenDetail();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(device->lastOpenFailure(), OpenFailure::busy);
  // Named by its pid: the child may not have become "sleep" yet.
  EXPECT_NE(detail.find("in use by process '"), std::string::npos) << detail;
  EXPECT_NE(detail.find("(pid " + std::to_string(holder) + ")"), std::string::npos) << detail;
}

TEST_F(LibusbOnEmulatedUsb, APanelUnpluggedAfterTheCountFailsTheOpenAsGone) {
  EmulatedUsbDevice& panel = addPanel(2);
  auto device = backend().createDevice();
  ASSERT_EQ(device->deviceCount(), 1);
  // The count has already been taken, so open(0) goes for a panel that was there a moment ago. It
  // has to report the loss, not an index error.
  panel.unplug();

  EXPECT_FALSE(device->open(0));
  EXPECT_EQ(device->lastOpenFailure(), OpenFailure::gone);
  EXPECT_NE(device->lastOpenDetail().find(libusb_strerror(LIBUSB_ERROR_NO_DEVICE)), std::string::npos)
      << device->lastOpenDetail();
  EXPECT_FALSE(device->open(1));  // past the end of the count
  EXPECT_EQ(device->lastOpenFailure(), OpenFailure::gone);
}

// Checks the mapping from error code to failure and text without a device, so it needs no fixture
// and runs even where umockdev is missing.
TEST(LibusbOpenFailure, TellsTheOperatorWhatToDoForEachCause) {
  struct Case {
    int code;
    OpenStep step;
    OpenFailure failure;
    const char* advice;
  } cases[] = {
      {LIBUSB_ERROR_ACCESS, OpenStep::open, OpenFailure::permission, "may not write /dev/bus/usb/001/007"},
      {LIBUSB_ERROR_BUSY, OpenStep::claim, OpenFailure::busy, "in use by"},
      {LIBUSB_ERROR_NO_DEVICE, OpenStep::open, OpenFailure::gone, "plug it in again"},
      {LIBUSB_ERROR_IO, OpenStep::claim, OpenFailure::other, "Cannot claim interface 0"},
      {LIBUSB_ERROR_NOT_FOUND, OpenStep::configuration, OpenFailure::other, "active configuration"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openFailureFor(c.code), c.failure) << c.code;
    // The last two values are bus 1 and device 7, which the permission text turns into the node
    // path with three digits each, 001/007. The text must hold the advice, libusb's own message
    // and the location together.
    const std::string detail = describeOpenError({c.step, c.code, 1, 7});
    EXPECT_NE(detail.find(c.advice), std::string::npos) << detail;
    EXPECT_NE(detail.find(libusb_strerror(c.code)), std::string::npos) << detail;
    EXPECT_NE(detail.find("bus 1, device 7"), std::string::npos) << detail;
  }
  EXPECT_EQ(openFailureFor(LIBUSB_SUCCESS), OpenFailure::none);
}

// ----- the worker's side: transfers.

TEST_F(LibusbOnEmulatedUsb, OutTransfersCarryExactlyTheirBytesZeroIncluded) {
  EmulatedUsbDevice& panel = addPanel(2);
  auto device = openOnlyPanel();
  // endpoints() lists control, in, out for the standard panel, so index 1 is the in endpoint and
  // index 2 the out endpoint in these tests.
  UsbEndpoint& out = *device->endpoints().at(2);

  // 16384 is one full stream chunk. The 0 case must still reach the panel as one empty transfer,
  // which is why the received list is compared with a list of one entry.
  for (std::size_t size : {1u, 64u, 16384u, 0u}) {
    Bytes sent = pattern(size, static_cast<std::uint8_t>(size));
    const TransferContext context = out.startTransfer(sent);
    ASSERT_FALSE(context.refused) << size;
    ASSERT_TRUE(out.waitForTransfer(context, kTransferTimeout)) << size;
    // A value that no size in the loop equals, so a completion that failed to write the length
    // would be caught.
    std::size_t length = 12345;
    EXPECT_TRUE(out.completeTransfer(context, length)) << size;
    EXPECT_EQ(length, size);
    EXPECT_EQ(panel.takeOut(kPanelOut), std::vector<Bytes>{sent}) << size;
  }
}

TEST_F(LibusbOnEmulatedUsb, AShortInBringsWhatCameAndLeavesTheRestOfTheBuffer) {
  EmulatedUsbDevice& panel = addPanel(2);
  auto device = openOnlyPanel();
  UsbEndpoint& in = *device->endpoints().at(1);
  const Bytes answer = {0x00, 0x11, 0x22, 0x33};

  // The first pass finds the answer already waiting, the second has the read pending before the
  // answer arrives. Both must end the same way.
  for (bool answerFirst : {true, false}) {
    Bytes buffer(64, 0xEE);
    if (answerFirst) panel.queueIn(kPanelIn, answer);
    const TransferContext context = in.startTransfer(buffer);
    if (!answerFirst) panel.queueIn(kPanelIn, answer);
    ASSERT_TRUE(in.waitForTransfer(context, kTransferTimeout)) << answerFirst;
    std::size_t length = buffer.size();
    EXPECT_TRUE(in.completeTransfer(context, length));
    EXPECT_EQ(length, answer.size());
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), buffer.begin()));
    // The 4 is the length of the answer. The buffer is filled with 0xEE anew in each pass, so
    // bytes from the pass before cannot hide a stray write.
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
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(in.waitForTransfer(context, kTransferTimeout));
  EXPECT_GE(std::chrono::steady_clock::now() - start, kTransferTimeout);
  // Running out of time does not end the transfer. It still owns the buffer until cancelTransfer,
  // so the caller must cancel before reusing or freeing that memory.
  EXPECT_EQ(panel.urbsInFlight(), 1u);
  in.cancelTransfer(context);
  EXPECT_EQ(panel.discards(), 1);
  EXPECT_EQ(panel.urbsInFlight(), 0u);  // reaped: the cancellation has taken effect
  std::size_t length = buffer.size();
  EXPECT_FALSE(in.completeTransfer(context, length));
  EXPECT_EQ(length, 0u);

  // Uses the same endpoint and buffer again. Had the cancelled read still been pending, it could
  // have swallowed this answer and left the new read waiting.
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

  const TransferContext underWay = in.startTransfer(buffer);
  panel.unplug();
  // Completed by the disconnect, well within the wait: it does not run into the time-out.
  EXPECT_TRUE(in.waitForTransfer(underWay, kEventLimit));
  std::size_t length = buffer.size();
  // A true wait means that the transfer has finished, not that it worked; the result comes from
  // completeTransfer, which is false here.
  EXPECT_FALSE(in.completeTransfer(underWay, length));

  const TransferContext next = out.startTransfer({buffer.data(), 64});
  EXPECT_TRUE(next.refused);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(out.waitForTransfer(next, kEventLimit));
  // Half the limit is 2.5 seconds, a wide margin that still tells an immediate return from a full
  // wait on a slow machine.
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
  // Opening again on the same object releases the claim from openOnlyPanel first, which accounts
  // for this one release; the second comes with the reset below.
  EXPECT_EQ(panel.releases(), 1);
  EXPECT_EQ(panel.discards(), 0);

  // A read still waiting when the device object goes.
  UsbEndpoint& in = *device->endpoints().at(1);
  // The context is dropped on purpose: the device object itself has to find the pending read,
  // cancel it and wait for it before it gives the interface back.
  in.startTransfer(buffer);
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
  // The worker's thread makes these reports while the test's thread reads them, so both sides take
  // the mutex and the getters return copies.
  void showProgress(int percent) override {
    std::scoped_lock lock(mutex_);
    progress_.push_back(percent);
  }
  void adoptSettings(DisplaySettings reported, std::uint64_t) override {
    std::scoped_lock lock(mutex_);
    settings_.push_back(reported);
    changed_.notify_all();
  }
  void frameSent(FrameId) override {}
  // Needs no notify, because the test reads ended() after the worker has been joined, and nobody
  // waits on this flag.
  void linkEnded() override {
    std::scoped_lock lock(mutex_);
    ended_ = true;
  }

  bool waitForSettings(std::chrono::milliseconds limit) {
    // The predicate is checked before sleeping, so settings reported earlier count too. The result
    // is false if none came within the limit.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return !settings_.empty(); });
  }
  std::vector<int> progress() {
    std::scoped_lock lock(mutex_);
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
  // Returns at once, so the worker may read the status several times during a test; checks on the
  // reports must allow for more than one.
  void sleepFor(std::chrono::milliseconds) override {}
};

TEST_F(LibusbOnEmulatedUsb, AWholeLinkSendsProbeCommandAndChunksThenReadsTheStatus) {
  EmulatedUsbDevice& panel = addPanel(2);
  // The panel repeats this answer for each read. The three bytes after the leading 0x00 come back
  // as the settings 10, 20, 30.
  panel.answerEveryIn(kPanelIn, {0x00, 10, 20, 30});
  auto device = openOnlyPanel();
  const std::vector<UsbEndpoint*> endpoints = device->endpoints();
  ASSERT_EQ(endpoints.size(), 3u);

  // 84 x 201 pixels: two full chunks and a remainder of 1,000 bytes.
  constexpr std::uint32_t kFrameBytes = 84 * 201 * 2;
  // 84 * 201 * 2 is 33,768 bytes, which is two chunks of 16,384 and 1,000 over.
  const Bytes frame = pattern(kFrameBytes, 3);
  LinkShared shared;
  {
    // Frame, command and flags are filled in under the lock, as one unit. The settings 1, 2, 3 in
    // the header differ from the panel's answer, so a report of 10, 20, 30 must have come from the
    // panel.
    std::scoped_lock lock(shared.LinkLock);
    std::copy(frame.begin(), frame.end(), shared.frame.bytes.begin());
    shared.frame.byteCount = kFrameBytes;
    writePictureCommand(shared.commandPacket, composePictureHeader({0, 0, 84, 201, 0}, {1, 2, 3}, kFrameBytes));
    shared.flags.CommandPending = true;
    shared.flags.PicturePending = true;
  }
  // A copy taken before the worker starts, so the comparison below does not depend on what happens
  // to the shared packet afterwards.
  const CommandPacket command = shared.commandPacket;
  shared.flags.LinkRunning = true;

  LinkRecorder reports;
  NoPauseClock clock;
  // The worker takes the out endpoint first and the in endpoint second, the reverse of the order
  // in the list.
  USB_Connect worker(shared, {endpoints[2], endpoints[1]}, reports, clock);
  worker.start(ThreadPriority::highest);
  // Five transfers are due: the probe, the command and three chunks. The results are kept and
  // asserted after waitFor, since an ASSERT at this point would leave the test while the worker is
  // still using these locals.
  const bool chunksCame = panel.waitForOut(kPanelOut, 5, kEventLimit);
  const bool statusCame = reports.waitForSettings(kEventLimit);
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
  EXPECT_EQ(sent[4], Bytes(frame.begin() + 2 * kStreamChunkBytes, frame.end()));
  EXPECT_EQ(reports.progress(), (std::vector<int>{50, 100, 0}));
  // Looks at the first report and not the number of them, because without pauses the worker can
  // read the status again before it is stopped.
  EXPECT_EQ(reports.settings().front(), (DisplaySettings{10, 20, 30}));
  EXPECT_TRUE(reports.ended());
  EXPECT_FALSE(shared.flags.PicturePending);
  EXPECT_EQ(panel.urbsInFlight(), 0u);
}

}  // namespace
}  // namespace usbpanel::link

int main(int argc, char** argv) {
  // Must come first. The dynamic loader reads the preload setting when a process starts, so the
  // program has to be started anew for it to count. InitGoogleTest removes its own flags from
  // argv, so running it earlier would lose a test filter on the way. Without the preload the
  // fixture skips its tests.
  usbpanel::testing::reexecUnderUmockdev(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
