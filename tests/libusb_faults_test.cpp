// SPDX-License-Identifier: MIT
// The libusb back end under a real bus's faults, on devices that umockdev emulates: an endpoint
// halt (STALL) left over or met mid-link, and a panel that cannot be opened for a few ticks.
// Discovery and the link worker run as in the programs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "link/discovery.h"
#include "link/libusb/libusb_backend.h"
#include "usb_emulation/umockdev_preload.h"
#include "usb_emulation/usb_descriptors.h"
#include "usb_emulation/usb_testbed.h"

namespace usbpanel::link {
namespace {

using namespace std::chrono_literals;
using testing::EmulatedUsbDevice;
using testing::kPanelIn;
using testing::kPanelOut;
using Bytes = std::vector<std::uint8_t>;

// Long enough never to be reached by a link that works; the tests wait on events, not on time.
constexpr auto kEventLimit = 5s;

class Reports final : public LinkReports {
 public:
  void showProgress(int) override {}
  void frameSent(FrameId) override {}
  void adoptSettings(DisplaySettings reported, std::uint64_t) override {
    std::scoped_lock lock(mutex_);
    settings_.push_back(reported);
    changed_.notify_all();
  }
  void linkEnded() override {
    std::scoped_lock lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  bool waitForSettings(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kEventLimit, [&] { return settings_.size() >= count; });
  }
  bool waitForEnd() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kEventLimit, [&] { return ended_; });
  }
  std::size_t settingsCount() {
    std::scoped_lock lock(mutex_);
    return settings_.size();
  }
  bool ended() {
    std::scoped_lock lock(mutex_);
    return ended_;
  }
  void reset() {
    std::scoped_lock lock(mutex_);
    settings_.clear();
    ended_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DisplaySettings> settings_;
  bool ended_ = false;
};

struct QuietWindow final : LinkWindow {
  void showLinkUp() override {}
  void showLinkDown() override {}
};

// The status pause is the worker's own business; these links need not sit through it.
class NoPauseClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::milliseconds) override {}
};

class LibusbFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::umockdevPreloaded()) {
      GTEST_SKIP() << "libumockdev-preload.so.0 could not be preloaded (is umockdev installed?); "
                      "the emulated USB devices need it";
    }
    testing::EmulatedUsbOptions options;
    options.descriptors = testing::panelDescriptors();
    panel_ = &testbed_.addDevice(std::move(options));
    panel_->answerEveryIn(kPanelIn, {0x00, 10, 20, 30});
    backend_.emplace();
    discovery_.emplace(shared_, *backend_, window_, reports_, clock_);
  }
  void TearDown() override {
    if (discovery_) discovery_->close();
  }
  // The link-ended report as the window carries it out, then the next tick.
  void nextLink() {
    discovery_->endOfLink();
    reports_.reset();
    discovery_->tick();
  }

  testing::UsbTestbed testbed_;  // goes last: libusb's context must not outlive it
  EmulatedUsbDevice* panel_ = nullptr;
  std::optional<LibusbBackend> backend_;
  LinkShared shared_;
  QuietWindow window_;
  Reports reports_;
  NoPauseClock clock_;
  std::optional<Discovery> discovery_;  // first to go: its close stops the worker
};

TEST_F(LibusbFaults, AHaltLeftOnTheInEndpointIsClearedAndTheFirstLinkReadsTheStatus) {
  panel_->halt(kPanelIn);
  discovery_->tick();
  ASSERT_TRUE(shared_.flags.DeviceConnected);
  ASSERT_TRUE(reports_.waitForSettings(2)) << "the link ended on the halt";
  EXPECT_FALSE(reports_.ended());
  EXPECT_GE(panel_->haltClears(kPanelIn), 1);
  EXPECT_GE(panel_->haltClears(kPanelOut), 1);
}

TEST_F(LibusbFaults, AStallMidLinkEndsThatLinkAndTheNextTickLinksAgainWithoutAReplug) {
  discovery_->tick();
  ASSERT_TRUE(reports_.waitForSettings(1));
  const int clearsBefore = panel_->haltClears(kPanelIn);
  panel_->halt(kPanelIn);  // the read in flight or the next one stalls
  ASSERT_TRUE(reports_.waitForEnd());
  EXPECT_GT(panel_->haltClears(kPanelIn), clearsBefore) << "the stall's halt was cleared at once";

  nextLink();
  ASSERT_TRUE(shared_.flags.DeviceConnected);
  ASSERT_TRUE(reports_.waitForSettings(2)) << "the panel did not come back without a replug";
  EXPECT_FALSE(reports_.ended());
  EXPECT_EQ(panel_->opens(), 2);
}

TEST_F(LibusbFaults, AStalledOutTransferLeavesTheEndpointClearedForTheNext) {
  std::unique_ptr<UsbDevice> device = backend_->createDevice();
  ASSERT_EQ(device->deviceCount(), 1);
  ASSERT_TRUE(device->open(0));
  UsbEndpoint& out = *device->endpoints()[2];
  panel_->halt(kPanelOut);
  const int clearsBefore = panel_->haltClears(kPanelOut);
  Bytes bytes{1, 2, 3};
  std::size_t moved = 0;
  TransferContext context = out.startTransfer(bytes);
  ASSERT_TRUE(out.waitForTransfer(context, 2000ms));
  EXPECT_FALSE(out.completeTransfer(context, moved));
  EXPECT_EQ(panel_->haltClears(kPanelOut), clearsBefore + 1);
  context = out.startTransfer(bytes);
  ASSERT_TRUE(out.waitForTransfer(context, 2000ms));
  EXPECT_TRUE(out.completeTransfer(context, moved));
  EXPECT_EQ(panel_->takeOut(kPanelOut), std::vector<Bytes>{bytes});
}

TEST_F(LibusbFaults, APanelBusyOrRefusedForAFewTicksIsLinkedOnceFreeAndTheReasonIsKeptMeanwhile) {
  struct Case {
    int error;
    OpenFailure failure;
  } cases[] = {{EBUSY, OpenFailure::busy}, {EIO, OpenFailure::other}};
  discovery_->tick();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_TRUE(reports_.waitForSettings(1));
    panel_->setClaimErrno(c.error);  // another program takes the interface
    panel_->halt(kPanelIn);          // and this link ends
    ASSERT_TRUE(reports_.waitForEnd());
    discovery_->endOfLink();
    for (int tick = 0; tick < 3; ++tick) {
      discovery_->tick();
      const DiscoveryState state = discovery_->state();
      EXPECT_EQ(state.phase, DiscoveryState::Phase::refused);
      ASSERT_TRUE(state.refusal);
      EXPECT_EQ(state.refusal->failure, c.failure);
      EXPECT_FALSE(state.refusal->detail.empty());
    }
    panel_->setClaimErrno(0);
    reports_.reset();
    discovery_->tick();
    ASSERT_EQ(discovery_->state().phase, DiscoveryState::Phase::linked);
    EXPECT_FALSE(discovery_->state().refusal);
  }
  ASSERT_TRUE(reports_.waitForSettings(1));
}

}  // namespace
}  // namespace usbpanel::link

int main(int argc, char** argv) {
  usbpanel::testing::reexecUnderUmockdev(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
