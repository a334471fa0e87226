// SPDX-License-Identifier: MIT
// A full-frame download through the link worker over the virtual panel (no speed model), against
// the same 47 transfers made bare on the same back end.
#include <benchmark/benchmark.h>

#include <atomic>

#include "bench/link_bench_support.h"
#include "link/Unit2.h"
#include "link/protocol.h"
#include "support/manual_clock.h"
#include "link/virtual/virtual_backend.h"
#include "link/picture_handover.h"
#include "support/chunk_plan.h"

namespace usbpanel::link {
namespace {

using testing::ManualClock;

constexpr std::uint32_t kFrameBytes = 768000;

// The link runs for the whole benchmark, idle between downloads (its pauses on a manual clock cost
// no time); each iteration is one download from the hand-over to the last chunk's completion.
void BM_WorkerFullFrame(benchmark::State& state) {
  ManualClock clock;
  VirtualBackend backend(clock);
  VirtualDevice& panel = backend.addPanel();
  std::unique_ptr<UsbDevice> device = backend.createDevice();
  device->open(0);
  const auto endpoints = device->endpoints();
  SilentReports reports;
  EncodedFrame frame;
  frame.bytes.assign(kFrameBytes, 0x5A);
  frame.byteCount = kFrameBytes;
  frame.placement = {0, 0, 800, 480, 0};
  std::atomic<std::uint64_t> received{0};
  panel.panel().setObserver([&] { received = panel.panel().pixelBytesReceived(); });

  LinkShared shared;
  shared.flags.LinkRunning = true;
  USB_Connect worker(shared, {endpoints[2], endpoints[1]}, reports, clock);
  worker.start();
  for (auto _ : state) {
    state.PauseTiming();
    EncodedFrame copy = frame;
    const std::uint64_t target = received + kFrameBytes;
    state.ResumeTiming();
    handOverPicture(shared, std::move(copy), {});
    while (received < target) std::this_thread::yield();
  }
  shared.flags.LinkRunning = false;
  worker.waitFor();
}
BENCHMARK(BM_WorkerFullFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareTransfers(benchmark::State& state) {
  VirtualBackend backend;
  VirtualDevice& panel = backend.addPanel();
  std::unique_ptr<UsbDevice> device = backend.createDevice();
  device->open(0);
  UsbEndpoint& out = *device->endpoints()[2];
  std::vector<std::uint8_t> bytes(kFrameBytes, 0x5A);
  PictureHeader header = composePictureHeader({0, 0, 800, 480, 0}, {}, kFrameBytes);
  CommandPacket packet{};
  std::copy(header.begin(), header.end(), packet.begin());
  for (auto _ : state) {
    std::uint8_t probe = 0;
    bareTransfer(out, &probe, 1);
    bareTransfer(out, packet.data(), packet.size());
    std::size_t offset = 0;
    for (std::uint32_t length : testing::chunkPlan(kFrameBytes)) {
      bareTransfer(out, bytes.data() + offset, length);
      offset += length;
    }
    state.PauseTiming();
    panel.panel().clearTransfers();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareTransfers)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace usbpanel::link

BENCHMARK_MAIN();
