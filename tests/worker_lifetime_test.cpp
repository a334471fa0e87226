// SPDX-License-Identifier: MIT
// The worker's life: built idle, started once, destroyed at once when never started, and an exception
// from its work ends the link instead of the program.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "link/Unit2.h"
#include "link/discovery.h"
#include "link/virtual/virtual_backend.h"
#include "link/picture_handover.h"
#include "support/paced_clock.h"
#include "support/recording_reports.h"

namespace usbpanel::link {
namespace {

using testing::RecordingReports;

// Runs `work` on a thread of its own and says whether it returned within `limit`. The objects it
// uses must be shared with it: on a hang the thread is left behind.
bool returnsWithin(std::function<void()> work, std::chrono::seconds limit = std::chrono::seconds(5)) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([work = std::move(work), done] {
    work();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

// A thread object whose derived part its thread reads.
class Counting final : public ThreadBase {
 public:
  explicit Counting(std::function<void()> body = {}) : body_(std::move(body)) {}
  ~Counting() override { waitFor(); }
  int runs = 0;
  std::thread::id ranOn;

 protected:
  void Execute() override {
    ++runs;
    ranOn = std::this_thread::get_id();
    if (body_) body_();
  }

 private:
  std::function<void()> body_;
};

TEST(ThreadBaseTest, StartsOnlyWhenToldRunsOnceAndKeepsWhatEscaped) {
  Counting idle;
  EXPECT_FALSE(idle.finished());
  idle.waitFor();  // nothing to wait for
  EXPECT_EQ(idle.runs, 0);

  Counting started;
  started.start();
  started.start();  // a second start does nothing
  started.waitFor();
  EXPECT_EQ(started.runs, 1);
  EXPECT_NE(started.ranOn, std::this_thread::get_id());
  EXPECT_TRUE(started.finished());
  EXPECT_TRUE(started.priorityApplied());  // normal needs no privilege
  EXPECT_EQ(started.failure(), "");

  struct Case {
    const char* name;
    std::function<void()> body;
    std::string failure;
  } cases[] = {
      {"a standard exception", [] { throw std::runtime_error("the cable caught fire"); }, "the cable caught fire"},
      {"anything else", [] { throw 42; }, "an exception of unknown type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counting throwing(c.body);
    throwing.start(ThreadPriority::highest);
    throwing.waitFor();
    EXPECT_TRUE(throwing.finished());
    EXPECT_EQ(throwing.failure(), c.failure);
  }
}

struct Panel {
  testing::PacedClock clock;
  VirtualBackend backend{clock};
  VirtualDevice& device = backend.addPanel();
  std::unique_ptr<UsbDevice> opened = backend.createDevice();
  LinkShared shared;
  RecordingReports reports;
  LinkEndpoints endpoints() {
    if (opened->deviceCount() > 0 && opened->open(0)) return {opened->endpoints()[2], opened->endpoints()[1]};
    return {};
  }
};

TEST(WorkerLifetimeTest, AWorkerNeverStartedIsDestroyedAtOnceAndNeverTouchesThePanel) {
  auto panel = std::make_shared<Panel>();
  const LinkEndpoints endpoints = panel->endpoints();
  ASSERT_NE(endpoints.out, nullptr);
  panel->shared.flags.LinkRunning = true;  // as the discovery leaves it just before the start
  EXPECT_TRUE(returnsWithin([panel, endpoints] {
    USB_Connect worker(panel->shared, endpoints, panel->reports, panel->clock);
  }));
  EXPECT_TRUE(panel->device.panel().transfers().empty());
  EXPECT_EQ(panel->reports.ended(), 0);
}

// Throws from the chosen out transfer on; the rest is the virtual panel's.
class ThrowingEndpoint final : public UsbEndpoint {
 public:
  ThrowingEndpoint(UsbEndpoint& inner, int throwAt) : inner_(inner), throwAt_(throwAt) {}
  std::uint8_t address() const override { return inner_.address(); }
  TransferContext startTransfer(std::span<std::uint8_t> buffer) override {
    if (++started_ >= throwAt_) throw std::runtime_error("endpoint gave up");
    return inner_.startTransfer(buffer);
  }
  bool waitForTransfer(const TransferContext& c, std::chrono::milliseconds t) override {
    return inner_.waitForTransfer(c, t);
  }
  void cancelTransfer(const TransferContext& c) override { inner_.cancelTransfer(c); }
  bool clearHalt() override { return inner_.clearHalt(); }
  bool completeTransfer(const TransferContext& c, std::size_t& length) override {
    return inner_.completeTransfer(c, length);
  }

 private:
  UsbEndpoint& inner_;
  int throwAt_;
  int started_ = 0;
};

// Reports that throw from the first status report, as a full queue or a broken handler might.
class ThrowingReports final : public RecordingReports {
 public:
  void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) override {
    RecordingReports::adoptSettings(reported, stepsSent);
    throw std::runtime_error("no room for the report");
  }
};

EncodedFrame fullFrame() {
  EncodedFrame frame;
  frame.bytes.assign(768000, 0x3C);
  frame.byteCount = 768000;
  frame.placement = {0, 0, 800, 480, 0};
  return frame;
}

TEST(WorkerLifetimeTest, AnExceptionFromTheLinksWorkEndsTheLinkAndIsReported) {
  struct Case {
    const char* name;
    int throwAtOut;  // 0: the endpoint never throws
    bool reportsThrow;
    std::size_t outsReached;  // out transfers that reached the panel
    std::string failure;
  } cases[] = {
      {"an endpoint during the stream", 4, false, 3, "endpoint gave up"},
      {"the status report's receiver", 0, true, 1, "no room for the report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    ThrowingReports throwingReports;
    RecordingReports& reports = c.reportsThrow ? throwingReports : panel.reports;
    LinkEndpoints endpoints = panel.endpoints();
    ThrowingEndpoint out(*endpoints.out, c.throwAtOut);
    if (c.throwAtOut > 0) endpoints.out = &out;
    if (!c.reportsThrow) handOverPicture(panel.shared, fullFrame(), {});
    panel.shared.flags.LinkRunning = true;
    USB_Connect worker(panel.shared, endpoints, reports, panel.clock);
    worker.start(ThreadPriority::highest);
    ASSERT_TRUE(reports.waitForEnd());
    worker.waitFor();

    EXPECT_EQ(reports.ended(), 1);
    EXPECT_EQ(worker.failure(), c.failure);
    EXPECT_FALSE(panel.shared.flags.LinkRunning);
    {
      std::scoped_lock lock(panel.shared.LinkLock);
      EXPECT_FALSE(panel.shared.flags.PicturePending) << "the rest of the picture is dropped";
    }
    std::size_t outs = 0;
    for (const TransferRecord& t : panel.device.panel().transfers()) outs += t.direction == TransferDirection::out;
    EXPECT_EQ(outs, c.outsReached);
  }
}

struct CountingWindow : LinkWindow {
  void showLinkUp() override { ++ups; }
  void showLinkDown() override { ++downs; }
  int ups = 0;
  int downs = 0;
};

TEST(WorkerLifetimeTest, AfterALinkEndedByAnExceptionThePanelIsFoundAgain) {
  testing::PacedClock clock;
  VirtualBackend backend{clock};
  VirtualDevice& panel = backend.addPanel();
  LinkShared shared;
  CountingWindow window;
  ThrowingReports reports;
  Discovery discovery{shared, backend, window, reports, clock};

  discovery.tick();
  ASSERT_EQ(window.ups, 1);
  ASSERT_TRUE(reports.waitForEnd());
  discovery.endOfLink();  // what the link-ended report leads to on the owner's thread
  EXPECT_EQ(window.downs, 1);
  EXPECT_FALSE(shared.flags.DeviceConnected);

  panel.panel().clearTransfers();
  discovery.tick();
  EXPECT_EQ(window.ups, 2);
  ASSERT_TRUE(RecordingReports::waitUntil([&] { return reports.ended() == 2; }));
  ASSERT_FALSE(panel.panel().transfers().empty());
  EXPECT_EQ(panel.panel().transfers().front().length, 1u) << "the new link begins with its probe";
  discovery.close();
}

}  // namespace
}  // namespace usbpanel::link
