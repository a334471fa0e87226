// SPDX-License-Identifier: MIT
// One full 800 x 480 download over an emulated panel (umockdev): through the link worker on the
// libusb back end, and as bare libusb transfers of the same sizes on the same device. The ratio of
// the two is what the worker and the back end add to libusb. Run it directly; it re-runs itself
// with the umockdev preload.
//
// Compare on one CPU (taskset -c 2 ...). Every emulated transfer is some forty thread switches
// between the transferring thread and umockdev's; spread over many CPUs, the time then depends on
// where the scheduler places the worker's new thread, which the bare loop on the main thread does
// not have, and the ratio says more about the emulator than about the link.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include <libusb.h>

#include "link/Unit2.h"
#include "link/libusb/libusb_backend.h"
#include "link/protocol.h"
#include "usb_emulation/umockdev_preload.h"
#include "usb_emulation/usb_descriptors.h"
#include "usb_emulation/usb_testbed.h"
#include "support/chunk_plan.h"

namespace usbpanel::link {
namespace {

constexpr std::uint32_t kFrameBytes = 800 * 480 * 2;

testing::EmulatedUsbDevice* panel = nullptr;  // made in main, before any libusb context

// The sizes the worker sends for one download: probe, picture command, then the chunks.
std::vector<std::uint32_t> downloadSizes(bool withCommand) {
  std::vector<std::uint32_t> sizes;
  if (withCommand) sizes = {1, kPacketBytes};
  for (std::uint32_t size : testing::chunkPlan(kFrameBytes)) sizes.push_back(size);
  return sizes;
}

// Ends the link once the frame is on the panel, so that no status read and no pause fall into the
// measured time.
class EndAtLastChunk final : public LinkReports {
 public:
  explicit EndAtLastChunk(LinkShared& shared) : shared_(shared) {}
  void showProgress(int) override {}
  void adoptSettings(DisplaySettings, std::uint64_t) override {}
  void frameSent(FrameId) override { shared_.flags.LinkRunning = false; }
  void linkEnded() override {}

 private:
  LinkShared& shared_;
};

void BM_WorkerFrameDownload(benchmark::State& state) {
  LibusbBackend backend;
  auto device = backend.createDevice();
  if (device->deviceCount() != 1 || !device->open(0)) {
    state.SkipWithError("the emulated panel did not open");
    return;
  }
  const std::vector<UsbEndpoint*> endpoints = device->endpoints();
  LinkShared shared;
  const CommandPacket command = [] {
    CommandPacket packet{};
    writePictureCommand(packet, composePictureHeader({0, 0, 800, 480, 0}, {128, 128, 128}, kFrameBytes));
    return packet;
  }();
  for (std::size_t i = 0; i < shared.frame.bytes.size(); ++i) shared.frame.bytes[i] = static_cast<std::uint8_t>(i * 7);
  EndAtLastChunk reports(shared);
  const std::size_t transfers = downloadSizes(true).size();

  for (auto _ : state) {
    {
      std::scoped_lock lock(shared.LinkLock);
      shared.frame.byteCount = kFrameBytes;
      shared.commandPacket = command;
      shared.flags.CommandPending = true;
      shared.flags.PicturePending = true;
    }
    shared.flags.LinkRunning = true;
    USB_Connect worker(shared, {endpoints[2], endpoints[1]}, reports);
    worker.start(ThreadPriority::highest);
    worker.waitFor();
    if (panel->takeOut(testing::kPanelOut).size() != transfers) {
      state.SkipWithError("the panel did not receive the whole download");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
}

void LIBUSB_CALL markCompleted(libusb_transfer* transfer) { *static_cast<int*>(transfer->user_data) = 1; }

// Argument 1: with the probe and the picture command, the worker's very sequence; 0: the 47 chunks.
void BM_BareLibusbTransfers(benchmark::State& state) {
  libusb_context* context = nullptr;
  libusb_device_handle* handle = nullptr;
  if (libusb_init(&context) != 0) {
    state.SkipWithError("libusb_init failed");
    return;
  }
  handle = libusb_open_device_with_vid_pid(context, kPanelVendorId, kPanelProductId);
  if (handle == nullptr || libusb_claim_interface(handle, 0) != 0) {
    state.SkipWithError("the emulated panel did not open");
    if (handle != nullptr) libusb_close(handle);
    libusb_exit(context);
    return;
  }
  const std::vector<std::uint32_t> sizes = downloadSizes(state.range(0) != 0);
  std::vector<std::uint8_t> frame(kStreamChunkBytes);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  libusb_transfer* transfer = libusb_alloc_transfer(0);

  for (auto _ : state) {
    for (std::uint32_t size : sizes) {
      int completed = 0;
      libusb_fill_bulk_transfer(transfer, handle, testing::kPanelOut, frame.data(), static_cast<int>(size),
                                markCompleted, &completed, 0);
      if (libusb_submit_transfer(transfer) != 0) {
        state.SkipWithError("submit failed");
        break;
      }
      while (!completed) libusb_handle_events_completed(context, &completed);
      if (transfer->status != LIBUSB_TRANSFER_COMPLETED) {
        state.SkipWithError("a transfer failed");
        break;
      }
    }
    if (panel->takeOut(testing::kPanelOut).size() != sizes.size()) {
      state.SkipWithError("the panel did not receive every transfer");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
  libusb_free_transfer(transfer);
  libusb_release_interface(handle, 0);
  libusb_close(handle);
  libusb_exit(context);
}

BENCHMARK(BM_WorkerFrameDownload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibusbTransfers)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace usbpanel::link

int main(int argc, char** argv) {
  usbpanel::testing::reexecUnderUmockdev(argv);
  if (!usbpanel::testing::umockdevPreloaded()) {
    std::fprintf(stderr, "libusb_bench needs libumockdev-preload.so.0 (package umockdev)\n");
    return 1;
  }
  usbpanel::testing::UsbTestbed testbed;
  usbpanel::testing::EmulatedUsbOptions options;
  options.descriptors = usbpanel::testing::panelDescriptors();
  usbpanel::link::panel = &testbed.addDevice(std::move(options));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
