// SPDX-License-Identifier: MIT
#include "link/discovery.h"

#include "link/Unit2.h"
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

const char* phaseName(DiscoveryState::Phase phase) {
  switch (phase) {
    case DiscoveryState::Phase::searching: return "searching";
    case DiscoveryState::Phase::linked: return "linked";
    case DiscoveryState::Phase::refused: return "refused";
    case DiscoveryState::Phase::ending: return "ending";
  }
  return "";
}

DiscoveryState Discovery::state() const {
  using Phase = DiscoveryState::Phase;
  if (worker_) {
    // The worker lowers LinkRunning on every way out of its loop, and the close lowers it too: from
    // then on the link is over, whether or not its link-ended report has been handled yet.
    return {shared_.flags.LinkRunning.load() ? Phase::linked : Phase::ending, panel_, std::nullopt};
  }
  if (lastRefusal_) return {Phase::refused, {}, lastRefusal_};
  return {};
}

void Discovery::tick() {
  if (closed_ || shared_.flags.DeviceConnected.load()) return;
  device_.reset();  // the device of a link that has ended
  device_ = backend_.createDevice();
  if (!search()) {
    device_.reset();
    return;
  }
  window_.showLinkUp();
  // The shared state may have served a discovery closed before this one.
  shared_.flags.Closed.store(false);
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
    panel_ = device_->info();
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
  // A worker in its status pause leaves it now rather than at its end.
  shared_.flags.Closed.store(true);
  shared_.handedOver.raise();
  if (worker_) worker_->waitFor();
}

}  // namespace usbpanel::link
