// SPDX-License-Identifier: MIT
// Hand-overs to a running worker over the virtual panel's high-speed model, on the real clock:
// back-to-back full frames against bare transfers of the same bytes (their ratio is the cost of the
// worker and its pause), and the time from a hand-over to the first transfer of the download.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "bench/link_bench_support.h"
#include "link/Unit2.h"
#include "link/protocol.h"
#include "link/virtual/virtual_backend.h"
#include "link/picture_handover.h"
#include "support/chunk_plan.h"

namespace usbpanel::link {
namespace {

constexpr std::uint32_t kFrameBytes = 800 * 480 * 2;

// The virtual out endpoint, noting when each transfer is started.
class TimedEndpoint final : public UsbEndpoint {
 public:
  explicit TimedEndpoint(UsbEndpoint& inner) : inner_(inner) {}
  std::uint8_t address() const override { return inner_.address(); }
  TransferContext startTransfer(std::span<std::uint8_t> buffer) override {
    lastStart_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    ++started_;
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
  std::uint64_t started() const { return started_.load(); }
  std::chrono::steady_clock::time_point lastStart() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastStart_.load()));
  }

 private:
  UsbEndpoint& inner_;
  std::atomic<std::uint64_t> started_{0};
  std::atomic<std::chrono::steady_clock::rep> lastStart_{0};
};

EncodedFrame fullFrame() {
  EncodedFrame frame;
  frame.bytes.assign(kFrameBytes, 0x5A);
  frame.byteCount = kFrameBytes;
  frame.placement = {0, 0, 800, 480, 0};
  return frame;
}

// A running link on a high-speed virtual panel, idle until something is handed over.
struct HighSpeedLink {
  HighSpeedLink() {
    panel.panel().setObserver([this] { received = panel.panel().pixelBytesReceived(); });
    device->open(0);
    const auto endpoints = device->endpoints();
    out = std::make_unique<TimedEndpoint>(*endpoints[2]);
    shared.flags.LinkRunning = true;
    worker = std::make_unique<USB_Connect>(shared, LinkEndpoints{out.get(), endpoints[1]}, reports);
    worker->start(ThreadPriority::highest);
  }
  ~HighSpeedLink() {
    shared.flags.LinkRunning = false;
    worker->waitFor();
    panel.panel().setObserver({});
  }

  VirtualBackend backend;
  VirtualDevice& panel = backend.addPanel(VirtualLinkSpeed::high);
  std::unique_ptr<UsbDevice> device = backend.createDevice();
  std::unique_ptr<TimedEndpoint> out;
  SilentReports reports;
  LinkShared shared;
  std::atomic<std::uint64_t> received{0};
  std::unique_ptr<USB_Connect> worker;
};

// As a loop of pictures does it: each frame is handed over once the last one's last chunk is in.
void BM_HighSpeedFramesThroughTheWorker(benchmark::State& state) {
  HighSpeedLink link;
  const EncodedFrame frame = fullFrame();
  for (auto _ : state) {
    EncodedFrame copy = frame;
    const std::uint64_t target = link.received + kFrameBytes;
    handOverPicture(link.shared, std::move(copy), {});
    while (link.received < target) std::this_thread::yield();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HighSpeedFramesThroughTheWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same bytes per frame (the picture command, then the chunks) on the same endpoint, one after
// the other from this thread.
void BM_HighSpeedBareFrames(benchmark::State& state) {
  VirtualBackend backend;
  VirtualDevice& panel = backend.addPanel(VirtualLinkSpeed::high);
  std::unique_ptr<UsbDevice> device = backend.createDevice();
  device->open(0);
  UsbEndpoint& out = *device->endpoints()[2];
  std::vector<std::uint8_t> bytes(kFrameBytes, 0x5A);
  const PictureHeader header = composePictureHeader({0, 0, 800, 480, 0}, {}, kFrameBytes);
  CommandPacket packet{};
  std::copy(header.begin(), header.end(), packet.begin());
  std::uint8_t probe = kProbeByte;
  bareTransfer(out, &probe, 1);
  for (auto _ : state) {
    bareTransfer(out, packet.data(), packet.size());
    std::size_t offset = 0;
    for (std::uint32_t length : testing::chunkPlan(kFrameBytes)) {
      bareTransfer(out, bytes.data() + offset, length);
      offset += length;
    }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  (void)panel;
}
BENCHMARK(BM_HighSpeedBareFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A press of the download button on an idle link, at a random point of the worker's pause: the time
// until the picture command's transfer starts. Mean and worst over the iterations.
void BM_HandOverToFirstTransfer(benchmark::State& state) {
  HighSpeedLink link;
  const EncodedFrame frame = fullFrame();
  std::mt19937 random(1);
  std::uniform_int_distribution<int> wait(0, 250);
  double worst = 0;
  for (auto _ : state) {
    // Idle: the previous frame's last chunk in, its status read made, the worker in its pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait(random)));
    EncodedFrame copy = frame;
    const std::uint64_t started = link.out->started();
    const std::uint64_t target = link.received + kFrameBytes;
    const auto handedOver = std::chrono::steady_clock::now();
    handOverPicture(link.shared, std::move(copy), {});
    while (link.out->started() == started) std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(link.out->lastStart() - handedOver).count();
    state.SetIterationTime(std::max(seconds, 0.0));
    worst = std::max(worst, seconds);
    while (link.received < target) std::this_thread::yield();
  }
  state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_HandOverToFirstTransfer)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(40);

}  // namespace
}  // namespace usbpanel::link

BENCHMARK_MAIN();
