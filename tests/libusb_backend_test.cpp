// SPDX-License-Identifier: MIT
// The libusb back end end to end, discovery's side: counting, opening, the endpoint list, failures; real
// libusb over devices that umockdev emulates in this process.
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
using testing::EmulatedUsbOptions;
using testing::UrbKind;
using Bytes = std::vector<std::uint8_t>;

// ----- discovery's side: counting, opening, the endpoint list, failures.

TEST_F(LibusbOnEmulatedUsb, CountsOnlyPanelsAndOpensThemInTurnWithoutTouchingOthers) {
  // This one has the panel's vendor but another product, and the one further down the reverse.
  // Matching on one of the two numbers alone would count four devices instead of two.
  EmulatedUsbDevice& otherProduct = addDevice(testing::panelDescriptors(0x1981, 0x1113), 2);
  EmulatedUsbDevice& panelA = addPanel(3);
  EmulatedUsbDevice& otherVendor = addDevice(testing::panelDescriptors(0x1982, 0x1112), 4);
  EmulatedUsbDevice& panelB = addPanel(5);

  auto device = backend().createDevice();
  ASSERT_EQ(device->deviceCount(), 2);
  // A set, because the order in which the two panels are found is not part of what is tested.
  std::set<std::pair<int, std::string>> addresses;
  for (int index : {0, 1}) {
    ASSERT_EQ(device->deviceCount(), 2);  // the discovery counts before every step
    // The same object opens each panel in turn, so opening the second has to give up the first.
    ASSERT_TRUE(device->open(index)) << device->lastOpenDetail();
    EXPECT_EQ(device->lastOpenFailure(), OpenFailure::none);
    EXPECT_EQ(device->vendorId(), kPanelVendorId);
    EXPECT_EQ(device->productId(), kPanelProductId);
    EXPECT_EQ(device->info().bus, 1);
    EXPECT_EQ(device->info().speed, UsbSpeed::high);
    addresses.emplace(device->info().address, device->info().port);
  }
  EXPECT_EQ(addresses, (std::set<std::pair<int, std::string>>{{3, "1-4"}, {5, "1-6"}}));
  // The panel opened last is held until the device object goes, so its release can be counted only
  // after this.
  device.reset();

  for (EmulatedUsbDevice* panel : {&panelA, &panelB}) {
    // One open each, although the panels were counted three times: counting must not open them.
    EXPECT_EQ(panel->opens(), 1);
    EXPECT_EQ(panel->claims(), 1);
    EXPECT_EQ(panel->releases(), 1);  // given back once: by the next open, or by the release
  }
  for (EmulatedUsbDevice* other : {&otherProduct, &otherVendor}) {
    // Neither opened nor sent any request, so another program's device is not disturbed by the
    // search.
    EXPECT_EQ(other->opens(), 0);
    EXPECT_EQ(other->ioctls(), 0);
  }
}

TEST_F(LibusbOnEmulatedUsb, ListsTheControlEndpointThenInterfaceZeroInDescriptorOrder) {
  // Two bulk endpoints and an interrupt one, with an in endpoint after the out one, so that a list
  // sorted by direction or by kind would show. In an address the top bit means in: 0x81 is in,
  // 0x02 is out.
  const std::vector<testing::EndpointDescriptor> layout = {{0x81, testing::kBulkEndpoint, 512},
                                                           {0x02, testing::kBulkEndpoint, 512},
                                                           {0x83, testing::kInterruptEndpoint, 64}};
  EmulatedUsbDevice& panel = addDevice(testing::usbDescriptors(kPanelVendorId, kPanelProductId, layout), 2);
  // Both in endpoints need an answer ready, or the reads further down would wait until the time
  // limit.
  panel.answerEveryIn(0x81, {0x01});
  panel.answerEveryIn(0x83, {0x5A});
  auto device = openOnlyPanel();

  const std::vector<UsbEndpoint*> endpoints = device->endpoints();
  std::vector<int> addresses;
  for (UsbEndpoint* endpoint : endpoints) addresses.push_back(endpoint->address());
  // An ASSERT, because the lines below reach into the list by position.
  ASSERT_EQ(addresses, (std::vector<int>{0x00, 0x81, 0x02, 0x83}));

  // The control endpoint is listed but carries nothing.
  std::uint8_t byte = 0;
  const TransferContext refused = endpoints[0]->startTransfer({&byte, 1});
  EXPECT_TRUE(refused.refused);
  EXPECT_FALSE(endpoints[0]->waitForTransfer(refused, kEventLimit));
  // Starts at 1 so that the 0 expected afterwards shows the call itself set it.
  std::size_t length = 1;
  EXPECT_FALSE(endpoints[0]->completeTransfer(refused, length));
  EXPECT_EQ(length, 0u);

  // Each endpoint's transfers are of the kind its descriptor gives.
  for (UsbEndpoint* endpoint : {endpoints[1], endpoints[2], endpoints[3]}) {
    // The transfer works on this memory, so the buffer has to live until completeTransfer has
    // returned. Eight bytes are enough, as what counts here is the kind of transfer and not its
    // content.
    Bytes buffer(8);
    const TransferContext context = endpoint->startTransfer(buffer);
    ASSERT_TRUE(endpoint->waitForTransfer(context, kEventLimit));
    EXPECT_TRUE(endpoint->completeTransfer(context, length));
  }
  EXPECT_EQ(panel.lastUrbKind(0x81), UrbKind::bulk);
  EXPECT_EQ(panel.lastUrbKind(0x02), UrbKind::bulk);
  EXPECT_EQ(panel.lastUrbKind(0x83), UrbKind::interrupt);
}

TEST_F(LibusbOnEmulatedUsb, TakesTheFirstInterfaceInItsCurrentSettingAndClaimsThatInterface) {
  // Interface 2 in settings 0 and 1, then interface 3; nothing is interface 0.
  const std::vector<testing::InterfaceDescriptor> layout = {
      {2, 0, {{0x83, testing::kInterruptEndpoint, 64}}},
      {2, 1, {{0x81, testing::kBulkEndpoint, 512}, {0x02, testing::kBulkEndpoint, 512}}},
      {3, 0, {{0x84, testing::kBulkEndpoint, 512}}},
  };
  // One panel for each answer to the question which setting is current. Setting 0 of interface 2
  // has 0x83 and setting 1 has 0x81 and 0x02, so the endpoint list tells which setting was taken:
  // an answer of 1 gives 0x00, 0x81, 0x02, and an answer of 7, which is not listed, falls back to
  // 0x83.
  struct Case {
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
    // A number of its own for each panel, by which the loop below finds the case that belongs to
    // it.
    options.address = options.port = c.address;
    options.currentAlternateSetting = c.current;
    // Kept in the order of the cases, since the claim check further down uses a case's position as
    // the index into this list.
    panels.push_back(&testbed_.addDevice(std::move(options)));
  }
  auto device = backend().createDevice();
  ASSERT_EQ(device->deviceCount(), static_cast<int>(std::size(cases)));
  for (int index = 0; index < device->deviceCount(); ++index) {
    ASSERT_TRUE(device->open(index)) << device->lastOpenDetail();
    const int address = device->info().address;
    // The panels may be found in another order than they were added, so the case is looked up by
    // address and not by index.
    const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return k.address == address; });
    ASSERT_NE(c, std::end(cases));
    SCOPED_TRACE(address);
    std::vector<int> addresses;
    for (UsbEndpoint* endpoint : device->endpoints()) addresses.push_back(endpoint->address());
    EXPECT_EQ(addresses, c->endpoints);
    // Exactly one claim, of interface 2. Claiming a fixed interface 0 would fail here, as these
    // panels have none, and interface 3 must be left alone.
    EXPECT_EQ(panels[static_cast<std::size_t>(c - std::begin(cases))]->claimedInterfaces(), std::vector<unsigned>{2});
  }
  device.reset();
  // Checked after the device is gone, because the last panel is released then. The number released
  // must be the one claimed.
  for (EmulatedUsbDevice* panel : panels) EXPECT_EQ(panel->releasedInterfaces(), std::vector<unsigned>{2});

  // The endpoints found carry the link: a whole out transfer reaches the device on them.
  auto again = backend().createDevice();
  ASSERT_EQ(again->deviceCount(), static_cast<int>(std::size(cases)));
  for (int index = 0; index < again->deviceCount(); ++index) {
    ASSERT_TRUE(again->open(index));
    // The panel at address 2 is the one whose current setting has the out endpoint.
    if (again->info().address != 2) continue;
    Bytes sent = pattern(64, 9);
    // Position 2 in the list 0x00, 0x81, 0x02, so this is the out endpoint.
    UsbEndpoint& out = *again->endpoints()[2];
    const TransferContext context = out.startTransfer(sent);
    ASSERT_TRUE(out.waitForTransfer(context, kEventLimit));
    std::size_t length = 0;
    EXPECT_TRUE(out.completeTransfer(context, length));
    // One transfer of all 64 bytes, not several pieces. The first entry of panels is the case with
    // address 2.
    EXPECT_EQ(panels[0]->takeOut(0x02), std::vector<Bytes>{sent});
  }
}

TEST_F(LibusbOnEmulatedUsb, AClaimedInterfaceFailsTheOpenAsBusyAndTheOtherPanelStillOpens) {
  // The emulated panel answers the claim with EBUSY, as the kernel does when another program holds
  // the interface. Its node can still be opened.
  EmulatedUsbDevice& held = addPanel(2, EBUSY);
  addPanel(3);
  auto device = backend().createDevice();
  ASSERT_EQ(device->deviceCount(), 2);

  std::vector<int> opened;
  std::vector<OpenFailure> failures;
  // Works in either order of discovery: each pass sorts its result into opened or failures, and
  // the two lists are compared after the loop.
  for (int index = 0; index < 2; ++index) {
    if (device->open(index)) {
      opened.push_back(device->info().address);
      EXPECT_EQ(device->lastOpenFailure(), OpenFailure::none);
      // An open that works must leave no detail behind, even if the open before it failed.
      EXPECT_EQ(device->lastOpenDetail(), "");
      continue;
    }
    failures.push_back(device->lastOpenFailure());
    EXPECT_EQ(device->info().address, 2);  // the failure tells which device
    EXPECT_EQ(device->info().port, "1-3");
    EXPECT_NE(device->lastOpenDetail().find(libusb_strerror(LIBUSB_ERROR_BUSY)), std::string::npos)
        << device->lastOpenDetail();
    // A failed open leaves no endpoints, neither its own nor those of a panel opened before.
    EXPECT_TRUE(device->endpoints().empty());
  }
  EXPECT_EQ(opened, std::vector<int>{3});
  EXPECT_EQ(failures, std::vector<OpenFailure>{OpenFailure::busy});
  // The attempt counts as a claim although it was refused.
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
  // The child gets a copy of the open descriptor, and since it was opened without O_CLOEXEC it
  // stays open across the exec as well. Thus another process holds the node for as long as the
  // child lives.
  const pid_t holder = fork();
  if (holder == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    // Reached if sleep could not be run. _exit leaves at once, so the child does not go on with
    // the tests or run the parent's exit handlers.
    _exit(127);
  }
  ::close(node);
  // Checked after the close, so that a failed fork does not leave the descriptor open. The
  // parent's copy is closed by now, so the child is the holder to be found.
  ASSERT_GT(holder, 0);

  EXPECT_FALSE(device->open(0));
  const std::string detail = device->lastOpenDetail();
  // The open has been tried and its detail copied, so the child is no longer needed. It is ended
  // and waited for before the checks, and leaves no zombie behind.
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
  // After the count and before the open: the index was valid when it was counted, but its device
  // is gone when it is used.
  panel.unplug();

  EXPECT_FALSE(device->open(0));
  EXPECT_EQ(device->lastOpenFailure(), OpenFailure::gone);
  EXPECT_NE(device->lastOpenDetail().find(libusb_strerror(LIBUSB_ERROR_NO_DEVICE)), std::string::npos)
      << device->lastOpenDetail();
  // An index equal to the count, here 1, must fail in the ordinary way and not read past the list.
  EXPECT_FALSE(device->open(1));  // past the end of the count
  EXPECT_EQ(device->lastOpenFailure(), OpenFailure::gone);
}

// Checks the mapping and the wording directly from error codes, with no device involved, so it
// needs no emulation and covers causes the tests above don't produce.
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
    // Bus 1 and device 7 appear in two forms: as "bus 1, device 7" in each message and, padded to
    // three digits, in the node's path /dev/bus/usb/001/007 in the advice on permissions.
    const std::string detail = describeOpenError({c.step, c.code, 1, 7});
    EXPECT_NE(detail.find(c.advice), std::string::npos) << detail;
    EXPECT_NE(detail.find(libusb_strerror(c.code)), std::string::npos) << detail;
    EXPECT_NE(detail.find("bus 1, device 7"), std::string::npos) << detail;
  }
  EXPECT_EQ(openFailureFor(LIBUSB_SUCCESS), OpenFailure::none);
}

}  // namespace
}  // namespace usbpanel::link

int main(int argc, char** argv) {
  // Comes first because a preloaded library takes effect only when a program starts, so the
  // program has to be started again with it. InitGoogleTest removes its own flags from argv, and
  // run earlier it would keep them from the restarted program.
  usbpanel::testing::reexecUnderUmockdev(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
