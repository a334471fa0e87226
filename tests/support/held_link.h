// SPDX-License-Identifier: MIT
#pragma once
// A link over the virtual panel on a manual clock whose pauses wait for the test to move the time:
// the test decides when the worker's idle status reads come, and sees when the rest goes out.

#include <chrono>
#include <memory>
#include <vector>

#include "link/Unit2.h"
#include "support/manual_clock.h"
#include "link/virtual/virtual_backend.h"
#include "support/recording_reports.h"

namespace usbpanel::testing {

struct HeldLink {
  HeldLink() { clock.holdPauses(); }
  ~HeldLink() { stop(); }

  void start(link::LinkReports& reports) {
    device = backend.createDevice();
    if (!device->open(0)) return;
    const std::vector<link::UsbEndpoint*> endpoints = device->endpoints();
    shared.flags.LinkRunning = true;
    worker = std::make_unique<link::USB_Connect>(shared, link::LinkEndpoints{endpoints[2], endpoints[1]}, reports,
                                                 clock);
    worker->start();
  }

  // Until the worker has begun a pause after the first `pausesBefore` and sits in it.
  bool settle(std::uint64_t pausesBefore) {
    return RecordingReports::waitUntil(
        [&] { return clock.pausesBegun() > pausesBefore && clock.pauseWaitingAhead(); });
  }
  // Moves the time and waits until the worker, having done whatever fell due, sits in a pause again.
  bool advance(std::chrono::milliseconds duration) {
    clock.advance(duration);
    return RecordingReports::waitUntil([&] { return clock.pauseWaitingAhead(); });
  }

  void stop() {
    if (!worker) return;
    shared.flags.LinkRunning = false;
    // A held pause ends only when the time passes it.
    while (!worker->finished()) {
      clock.advance(link::kStatusPause);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker->waitFor();
    worker.reset();
  }

  double millisecondsNow() const { return std::chrono::duration<double, std::milli>(clock.elapsed()).count(); }

  // When each transfer in the given direction began, in milliseconds on the clock, with its first byte.
  struct Sent {
    double at;
    std::size_t length;
    std::uint8_t code;
  };
  std::vector<Sent> transfers(link::TransferDirection direction) const {
    std::vector<Sent> found;
    for (const link::TransferRecord& t : panel.panel().transfers()) {
      if (t.direction != direction) continue;
      found.push_back({std::chrono::duration<double, std::milli>(t.startedAt).count(), t.length,
                       t.head.empty() ? std::uint8_t{0} : t.head[0]});
    }
    return found;
  }
  std::vector<double> statusReadTimes() const {
    std::vector<double> times;
    for (const Sent& read : transfers(link::TransferDirection::in)) times.push_back(read.at);
    return times;
  }

  testing::ManualClock clock;
  link::VirtualBackend backend{clock};
  link::VirtualDevice& panel = backend.addPanel();
  std::unique_ptr<link::UsbDevice> device;
  link::LinkShared shared;
  std::unique_ptr<link::USB_Connect> worker;
};

}  // namespace usbpanel::testing
