// SPDX-License-Identifier: MIT
#pragma once
// A USB back end that is a whole panel in the process: a virtual bus of devices, by default none,
// for the demo, the command line tool and the tests alike.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "common/clock.h"
#include "link/usb_device.h"
#include "link/virtual/transcript.h"
#include "link/virtual/virtual_device.h"

namespace usbpanel::link {

// Adding devices, counting and the counters are thread-safe. The backend must outlive every device
// object it created. Transcript times count from the backend's creation on `clock`.
class VirtualBackend final : public UsbBackend {
 public:
  explicit VirtualBackend(Clock& clock = systemClock());
  VirtualBackend(const VirtualBackend&) = delete;
  VirtualBackend& operator=(const VirtualBackend&) = delete;
  ~VirtualBackend() override;

  // Plugged in at once, after the devices added before it in enumeration order.
  VirtualDevice& addDevice(VirtualDeviceConfig config);
  // The panel model as the real panel presents itself.
  VirtualDevice& addPanel(VirtualLinkSpeed speed = VirtualLinkSpeed::instant);
  // In the order they were added, attached or not.
  VirtualDevice& device(std::size_t position);
  std::size_t devicesAdded() const;

  std::unique_ptr<UsbDevice> createDevice() override;

  // The devices plugged in now, in enumeration order.
  std::vector<VirtualDevice*> attachedDevices() const;
  int deviceCount() const;

  int deviceObjectsCreated() const { return created_.load(); }
  int deviceObjectsReleased() const { return released_.load(); }

  // One JSON line per transfer from then on; see transcript.h.
  void writeTranscriptTo(std::ostream& stream) { transcript_.writeTo(stream); }
  void writeTranscriptTo(const std::filesystem::path& path) { transcript_.writeTo(path); }
  void stopTranscript() { transcript_.stop(); }
  // A transcript file is put in place only here; see Transcript::finish.
  void finishTranscript() { transcript_.finish(); }

  Clock& clock() { return clock_; }

 private:
  friend class VirtualDeviceObject;
  void noteDeviceObjectReleased() { released_.fetch_add(1); }

  Clock& clock_;
  const Clock::TimePoint origin_;
  Transcript transcript_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<VirtualDevice>> devices_;
  std::atomic<int> created_{0};
  std::atomic<int> released_{0};
};

}  // namespace usbpanel::link
