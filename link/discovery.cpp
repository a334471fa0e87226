// SPDX-License-Identifier: MIT
#include "link/discovery.h"

#include "link/protocol.h"

namespace usbpanel::link {

namespace {
constexpr std::size_t kInEndpointPosition = 1;
constexpr std::size_t kOutEndpointPosition = 2;
}  // namespace

Discovery::Discovery(LinkShared& shared, UsbBackend& backend, LinkWindow& window, LinkReports& reports,
                     Clock& clock)
    : shared_(shared), backend_(backend), window_(window), reports_(reports), clock_(clock) {}

Discovery::~Discovery() { close(); }

void Discovery::tick() {
  if (closed_ || shared_.flags.DeviceConnected.load()) return;
  device_.reset();  // the device of a link that has ended
  device_ = backend_.createDevice();
  if (!search()) {
    device_.reset();
    return;
  }
  window_.showLinkUp();
  shared_.flags.LinkRunning.store(true);
  worker_ = std::make_unique<USB_Connect>(shared_, endpoints_, reports_, clock_);
  worker_->start(ThreadPriority::highest);
}

bool Discovery::search() {
  std::optional<PanelRefusal> refusal;
  // The count is taken afresh before each step: devices may come and go during the search.
  for (int index = 0; index < device_->deviceCount(); ++index) {
    if (!device_->open(index)) {
      // Kept, not dropped: the operator can fix a refused open, but only when told why.
      if (!refusal) refusal = PanelRefusal{device_->lastOpenFailure(), device_->lastOpenDetail(), device_->info()};
      continue;
    }
    if (device_->vendorId() != kPanelVendorId || device_->productId() != kPanelProductId) continue;
    const std::vector<UsbEndpoint*> endpoints = device_->endpoints();
    // A panel without both data endpoints gives the worker nothing to talk on: passed over.
    if (endpoints.size() <= kOutEndpointPosition || endpoints[kInEndpointPosition] == nullptr ||
        endpoints[kOutEndpointPosition] == nullptr) {
      continue;
    }
    endpoints_ = {endpoints[kOutEndpointPosition], endpoints[kInEndpointPosition]};
    shared_.flags.DeviceConnected.store(true);
    lastRefusal_.reset();
    return true;
  }
  lastRefusal_ = std::move(refusal);
  return false;
}

void Discovery::endOfLink() {
  if (!worker_) return;
  window_.showLinkDown();
  worker_->waitFor();
  worker_.reset();
  shared_.flags.DeviceConnected.store(false);
}

void Discovery::close() {
  closed_ = true;
  shared_.flags.LinkRunning.store(false);
  if (worker_) worker_->waitFor();
}

}  // namespace usbpanel::link
