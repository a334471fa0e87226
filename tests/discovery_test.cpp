// SPDX-License-Identifier: MIT
// Finding the panel among the devices of its class, starting the link, and searching again after it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/Unit2.h"
#include "link/discovery.h"
#include "support/manual_clock.h"
#include "link/virtual/virtual_backend.h"
#include "support/paced_clock.h"
#include "support/recording_reports.h"

namespace usbpanel::link {
namespace {

using testing::RecordingReports;

// Drives link discovery by hand over a virtual bus and checks which devices it opens, what state
// it reports and when the link goes up and down. A tick searches the bus and, when a panel
// matches, starts a worker that probes it; the tests wait on the recorded reports before they look
// at what the worker did. After an unplug the order matters: the worker's end is reported first,
// then the test runs endOfLink, and the next tick can search again. The window double counts the
// link shown up and down, and the device object counts tell how many searches ran.
struct RecordingWindow : LinkWindow {
  explicit RecordingWindow(const LinkShared& shared) : shared(shared) {}
  void showLinkUp() override { ++ups; }
  void showLinkDown() override {
    ++downs;
    // Sampled inside the call, because the flag is lowered soon after: read later by the test, it
    // would be false whichever came first.
    connectedWhenShownDown = shared.flags.DeviceConnected.load();
  }
  const LinkShared& shared;
  int ups = 0;
  int downs = 0;
  bool connectedWhenShownDown = false;
};

VirtualDeviceConfig deviceConfig(std::uint16_t vendor, std::uint16_t product) {
  VirtualDeviceConfig config;
  config.vendorId = vendor;
  config.productId = product;
  return config;
}

// A search over a virtual bus of its own, with what it shows and reports recorded.
struct Search {
  // Runs before any member is destroyed, so the worker is stopped while the clock, backend, flags,
  // window and reports it may use still exist. Some tests have already closed by then, so close
  // has to bear being called twice.
  ~Search() { discovery.close(); }

  // The order of these members matters: each is built from references to ones above it, and
  // discovery, which refers to all the others, comes last and is destroyed first.
  testing::PacedClock clock;
  VirtualBackend backend{clock};
  LinkShared shared;
  RecordingWindow window{shared};
  RecordingReports reports;
  Discovery discovery{shared, backend, window, reports, clock};
};

// Inheriting Search gives each test a bus of its own. Tests that loop over cases build a further
// Search for each case and leave the inherited one idle.
struct DiscoveryTest : ::testing::Test, Search {};

// A panel is vendor 0x1981 with product 0x1112, both together: 0x1981 with 0x1113 and 0x1980 with
// 0x1112 each miss by one id and are passed over. Devices that do not match still count an open
// attempt, so the search opens a device before it can rule it out.
TEST_F(DiscoveryTest, EachSearchOpensDevicesInOrderUntilThePanel) {
  struct Device {
    std::uint16_t vendor, product;
    OpenFailure failure;
  };
  struct Case {
    const char* name;
    std::vector<Device> devices;
    int panelAt;                  // -1: no panel is found
    std::vector<int> opensAfter;  // open attempts of each device after one tick
  } cases[] = {
      {"nothing attached", {}, -1, {}},
      {"other devices only", {{0x1234, 0x5678, OpenFailure::none}, {0x1981, 0x1113, OpenFailure::none},
                              {0x1980, 0x1112, OpenFailure::none}}, -1, {1, 1, 1}},
      {"the first of two panels", {{0x1981, 0x1112, OpenFailure::none}, {0x1981, 0x1112, OpenFailure::none}}, 0, {1, 0}},
      {"stops at the panel", {{0x1234, 0x5678, OpenFailure::none}, {0x1981, 0x1112, OpenFailure::none},
                              {0x1234, 0x0001, OpenFailure::none}}, 1, {1, 1, 0}},
      {"skips one that cannot be opened", {{0x1981, 0x1112, OpenFailure::busy}, {0x1981, 0x1112, OpenFailure::none}},
       1, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below are absolute, so each case needs a bus and discovery that no earlier case
    // has touched.
    Search fresh;
    for (const Device& d : c.devices) {
      VirtualDeviceConfig config = deviceConfig(d.vendor, d.product);
      config.openFailure = d.failure;
      fresh.backend.addDevice(config);
    }
    fresh.discovery.tick();
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
      EXPECT_EQ(fresh.backend.device(i).openAttempts(), c.opensAfter[i]) << i;
    }
    // One device object serves the whole search, even when three devices are tried. It is released
    // if none is the panel and kept for the link otherwise.
    EXPECT_EQ(fresh.backend.deviceObjectsCreated(), 1);
    if (c.panelAt < 0) {
      EXPECT_EQ(fresh.backend.deviceObjectsReleased(), 1);
      EXPECT_EQ(fresh.window.ups, 0);
      EXPECT_FALSE(fresh.shared.flags.DeviceConnected);
      EXPECT_FALSE(fresh.shared.flags.LinkRunning);
      EXPECT_EQ(fresh.discovery.worker(), nullptr);
    } else {
      EXPECT_EQ(fresh.backend.deviceObjectsReleased(), 0);
      EXPECT_EQ(fresh.window.ups, 1);
      EXPECT_TRUE(fresh.shared.flags.DeviceConnected);
      EXPECT_TRUE(fresh.shared.flags.LinkRunning);
      ASSERT_NE(fresh.discovery.worker(), nullptr);
      // The worker talks to the panel found: its probe reaches that device.
      VirtualDevice& panel = fresh.backend.device(static_cast<std::size_t>(c.panelAt));
      // The worker sends its probe in its own time after the tick, so the transfers may be read
      // only once the adoption is reported.
      ASSERT_TRUE(fresh.reports.waitForAdopted(1));
      ASSERT_FALSE(panel.panel().transfers().empty());
      EXPECT_EQ(panel.panel().transfers()[0].length, 1u);
    }
    fresh.discovery.close();
  }
}

TEST_F(DiscoveryTest, APanelThatCannotBeOpenedIsReportedUntilOneLinksUp) {
  EXPECT_EQ(discovery.state().phase, DiscoveryState::Phase::searching);
  EXPECT_FALSE(discovery.state().refusal);
  VirtualDeviceConfig denied = deviceConfig(0x1981, 0x1112);
  denied.openFailure = OpenFailure::permission;
  backend.addDevice(denied);
  discovery.tick();
  const DiscoveryState refused = discovery.state();
  EXPECT_EQ(refused.phase, DiscoveryState::Phase::refused);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->failure, OpenFailure::permission);
  EXPECT_FALSE(refused.refusal->detail.empty());
  EXPECT_FALSE(shared.flags.DeviceConnected);

  // The refused device stays first on the bus and still refuses, so this search meets it again
  // before it links to the second; the link must clear the refusal all the same.
  backend.addPanel();
  discovery.tick();
  ASSERT_TRUE(shared.flags.DeviceConnected);
  EXPECT_EQ(discovery.state().phase, DiscoveryState::Phase::linked);
  EXPECT_FALSE(discovery.state().refusal);
}

// Both orders are tried, so that a rule ranking one kind of failure above the other would fail one
// of the cases.
TEST_F(DiscoveryTest, OfTwoPanelsRefusedInOneSearchTheFirstIsTheReason) {
  struct Case {
    const char* name;
    OpenFailure first, second;
  } cases[] = {{"busy, then permission", OpenFailure::busy, OpenFailure::permission},
               {"permission, then busy", OpenFailure::permission, OpenFailure::busy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Search fresh;
    for (const OpenFailure failure : {c.first, c.second}) {
      VirtualDeviceConfig config = deviceConfig(0x1981, 0x1112);
      config.openFailure = failure;
      fresh.backend.addDevice(config);
    }
    fresh.discovery.tick();
    const DiscoveryState state = fresh.discovery.state();
    ASSERT_EQ(state.phase, DiscoveryState::Phase::refused);
    EXPECT_EQ(state.refusal->failure, c.first);
    // The closing bracket ends the number: without it, address 1 would also be found in a text
    // that names address 12.
    const std::string firstAddress = "address " + std::to_string(fresh.backend.device(0).address()) + ")";
    EXPECT_NE(state.refusal->detail.find(firstAddress), std::string::npos) << state.refusal->detail;
    EXPECT_EQ(fresh.backend.device(1).openAttempts(), 1) << "the search still tries the second";
  }
}

TEST_F(DiscoveryTest, TheStateFollowsALinkFromItsStartToItsEndOfLinkSteps) {
  // The other settings keep their defaults, which already describe a panel that discovery accepts.
  VirtualDeviceConfig config;
  config.port = "3-1.4";
  VirtualDevice& panel = backend.addDevice(config);
  EXPECT_EQ(discovery.state().phase, DiscoveryState::Phase::searching);
  discovery.tick();
  DiscoveryState state = discovery.state();
  EXPECT_EQ(state.phase, DiscoveryState::Phase::linked);
  EXPECT_EQ(state.panel.port, "3-1.4");
  EXPECT_EQ(state.panel.address, panel.address());
  ASSERT_TRUE(reports.waitForAdopted(1));

  panel.unplug();
  ASSERT_TRUE(reports.waitForEnd());
  // The worker has ended the link; its report has not been handled yet.
  state = discovery.state();
  EXPECT_EQ(state.phase, DiscoveryState::Phase::ending) << phaseName(state.phase);
  EXPECT_EQ(state.panel.port, "3-1.4") << "still says which panel the link was on";
  // The recorded reports only note the end, so the test takes the window's part here. Until this
  // call the phase stays at ending and no new search is due.
  discovery.endOfLink();
  EXPECT_EQ(discovery.state().phase, DiscoveryState::Phase::searching);

  panel.replug();
  discovery.tick();
  EXPECT_EQ(discovery.state().phase, DiscoveryState::Phase::linked);
  discovery.close();
  EXPECT_EQ(discovery.state().phase, DiscoveryState::Phase::ending) << "a closed link is over at once";
}

TEST_F(DiscoveryTest, WhileLinkedATickDoesNothing) {
  backend.addPanel();
  discovery.tick();
  ASSERT_TRUE(shared.flags.DeviceConnected);
  for (int i = 0; i < 3; ++i) discovery.tick();
  // A further search would have made a second device object and opened the device again, so a
  // count of 1 after four ticks shows that the later three did not search.
  EXPECT_EQ(backend.deviceObjectsCreated(), 1);
  EXPECT_EQ(backend.device(0).openAttempts(), 1);
  EXPECT_EQ(window.ups, 1);
}

TEST_F(DiscoveryTest, APanelWithoutBothDataEndpointsIsPassedOver) {
  VirtualDeviceConfig crippled;
  // The ids remain the panel's, so only the endpoints can make the search pass this device over.
  crippled.endpointAddresses = {0x00, 0x81};
  backend.addDevice(crippled);
  backend.addPanel();
  discovery.tick();
  ASSERT_TRUE(shared.flags.DeviceConnected);
  // Without this wait the first device's empty transfer list would prove nothing, as the probe
  // might not have been sent yet to either.
  ASSERT_TRUE(reports.waitForAdopted(1));
  EXPECT_TRUE(backend.device(0).panel().transfers().empty());
  EXPECT_FALSE(backend.device(1).panel().transfers().empty());
}

TEST_F(DiscoveryTest, AfterAnUnplugTheLinkEndsShownDownFirstAndTheNextTickFindsThePanelAgain) {
  VirtualDevice& panel = backend.addPanel();
  discovery.tick();
  ASSERT_TRUE(reports.waitForAdopted(1));
  panel.unplug();
  ASSERT_TRUE(reports.waitForEnd());
  discovery.endOfLink();  // as the window runs the link-ended report
  EXPECT_EQ(window.downs, 1);
  EXPECT_TRUE(window.connectedWhenShownDown) << "DeviceConnected is lowered only after the window shows the link down";
  EXPECT_FALSE(shared.flags.DeviceConnected);
  EXPECT_EQ(discovery.worker(), nullptr);

  discovery.tick();  // still unplugged: the old device object goes, the new search finds nothing
  // The first release is the object of the ended link, kept until this tick; the second is that of
  // the search just made, which found no panel.
  EXPECT_EQ(backend.deviceObjectsReleased(), 2);
  EXPECT_EQ(backend.deviceObjectsCreated(), 2);
  EXPECT_FALSE(shared.flags.DeviceConnected);

  panel.replug();
  discovery.tick();
  EXPECT_TRUE(shared.flags.DeviceConnected);
  EXPECT_EQ(window.ups, 2);
  // The reports add up over both links, so the new link's adoption is the second one.
  ASSERT_TRUE(reports.waitUntil([&] { return reports.adopted().size() >= 2; }));
}

TEST_F(DiscoveryTest, OfTwoPanelsTheFirstIsLinkedAndUnpluggingItLeavesTheOtherFoundAtTheNextTick) {
  VirtualDevice& first = backend.addPanel();
  VirtualDevice& second = backend.addPanel();
  discovery.tick();
  ASSERT_TRUE(reports.waitForAdopted(1));
  EXPECT_EQ(first.openCount(), 1);
  EXPECT_EQ(second.openAttempts(), 0) << "the first match wins; the other is not opened";
  EXPECT_EQ(discovery.device()->info().port, first.port());

  first.unplug();
  ASSERT_TRUE(reports.waitForEnd());
  discovery.endOfLink();
  discovery.tick();
  ASSERT_TRUE(shared.flags.DeviceConnected);
  EXPECT_EQ(second.openCount(), 1);
  EXPECT_EQ(discovery.device()->info().serial, second.serial());
  EXPECT_NE(second.serial(), first.serial());
  // The first link already left one adoption, so waiting for one would return at once, before the
  // second panel had its probe.
  ASSERT_TRUE(reports.waitUntil([&] { return !second.panel().transfers().empty() && reports.adopted().size() >= 2; }));
  EXPECT_EQ(second.panel().transfers()[0].length, 1u) << "the new link starts with its probe on the other panel";
}

TEST_F(DiscoveryTest, CloseStopsTheWorkerAndEveryLaterTick) {
  backend.addPanel();
  discovery.tick();
  ASSERT_TRUE(reports.waitForAdopted(1));
  discovery.close();
  EXPECT_FALSE(shared.flags.LinkRunning);
  // Unlike endOfLink, which leaves no worker, close keeps the finished one to be asked about.
  ASSERT_NE(discovery.worker(), nullptr);
  EXPECT_TRUE(discovery.worker()->finished());
  // With the flag still up the tick would do nothing merely because a link exists. Lowered by
  // hand, only the earlier close can hold the search back.
  shared.flags.DeviceConnected = false;
  discovery.tick();
  EXPECT_EQ(backend.deviceObjectsCreated(), 1);
}

// The close does not sit out the worker's status pause: a program ends as soon as its work is done.
TEST(DiscoveryClose, EndsTheWorkersStatusPauseAtOnce) {
  testing::ManualClock clock;
  clock.holdPauses();  // a pause ends only when the test moves the time, or when something ends it
  VirtualBackend backend{clock};
  backend.addPanel();
  LinkShared shared;
  RecordingWindow window{shared};
  RecordingReports reports;
  Discovery discovery{shared, backend, window, reports, clock};
  discovery.tick();
  ASSERT_TRUE(reports.waitForAdopted(1));
  // Closing before the worker is in its pause could end it between steps, and the test would pass
  // without a pause having been cut short.
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return clock.pauseWaitingAhead(); }));

  std::atomic<bool> closed = false;
  // On a thread of its own, because close may block until the worker ends, and this thread must
  // stay free to move the clock.
  std::thread closer([&] {
    discovery.close();
    closed = true;
  });
  // Kept for a check after the join: leaving the test here with the thread still joinable would
  // terminate the program. The limit is five seconds of real time, as the manual clock stands
  // still meanwhile.
  const bool closedInThePause = RecordingReports::waitUntil([&] { return closed.load(); }, std::chrono::seconds(5));
  // Released by the time only if the close did not end the pause itself.
  while (!closed) clock.advance(kStatusPause);
  closer.join();
  EXPECT_TRUE(closedInThePause) << "the close waited for the pause to run out";
  EXPECT_TRUE(discovery.worker()->finished());
}

}  // namespace
}  // namespace usbpanel::link
