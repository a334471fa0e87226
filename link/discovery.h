// SPDX-License-Identifier: MIT
#pragma once
// Finding the panel: one search per tick of the 500 ms timer while no link runs, then the link worker
// on the panel found; and the end-of-link steps that bring the search back.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "link/link_reports.h"
#include "link/link_shared.h"
#include "link/usb_device.h"

namespace usbpanel::link {

class USB_Connect;

inline constexpr std::chrono::milliseconds kDiscoveryPeriod{500};

// What the discovery needs of the window.
class LinkWindow {
 public:
  virtual ~LinkWindow() = default;
  // Enables the download button and the adjustment group, turns the lamp red.
  virtual void showLinkUp() = 0;
  // Disables them again, turns the lamp black.
  virtual void showLinkDown() = 0;
};

// A panel that a search found but could not open, and why: what the operator must be told.
struct PanelRefusal {
  OpenFailure failure = OpenFailure::other;
  std::string detail;
  UsbDeviceInfo info;
};

// What the link is doing: the one answer that the lamp's tooltip, the command line and the tests read.
struct DiscoveryState {
  enum class Phase {
    searching,  // no link; the latest search found no panel
    linked,     // a link runs on `panel`
    refused,    // no link; the latest search found a panel it could not open: `refusal`
    ending,     // the link on `panel` is over (a transfer failed, or the close), its end-of-link steps not yet run
  };
  Phase phase = Phase::searching;
  UsbDeviceInfo panel{};
  std::optional<PanelRefusal> refusal{};
};

const char* phaseName(DiscoveryState::Phase phase);

class Discovery {
 public:
  // `reports` receives the worker's reports on the worker's thread; its link-ended report must lead,
  // on the owner's thread, to endOfLink().
  Discovery(LinkShared& shared, UsbBackend& backend, LinkWindow& window, LinkReports& reports,
            Clock& clock = systemClock());
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // One tick of the timer (Timer1Timer's work).
  void tick();
  // The end-of-link steps, on the owner's thread: the link shown down, the worker waited for and
  // released, and only then DeviceConnected lowered.
  void endOfLink();
  // The close request: no tick runs after it; the worker is told to stop and waited for.
  void close();

  bool closed() const { return closed_; }
  DiscoveryState state() const;
  // The device object held: for the whole link, and after it until the next search.
  const UsbDevice* device() const { return device_.get(); }
  // The worker of the link, until its end-of-link steps; for a caller that needs the thread itself.
  const USB_Connect* worker() const { return worker_.get(); }

 private:
  bool search();

  LinkShared& shared_;
  UsbBackend& backend_;
  LinkWindow& window_;
  LinkReports& reports_;
  Clock& clock_;
  std::unique_ptr<UsbDevice> device_;
  UsbDeviceInfo panel_{};
  LinkEndpoints endpoints_;
  std::unique_ptr<USB_Connect> worker_;
  bool closed_ = false;
  std::optional<PanelRefusal> lastRefusal_;
};

}  // namespace usbpanel::link
