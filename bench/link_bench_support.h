// SPDX-License-Identifier: MIT
#pragma once
// What the link benchmarks share: reports that go nowhere, and one transfer made bare, as the worker
// makes it but without the worker.

#include "link/Unit2.h"
#include "link/link_reports.h"

namespace usbpanel::link {

struct SilentReports final : LinkReports {
  void showProgress(int) override {}
  void adoptSettings(DisplaySettings, std::uint64_t) override {}
  void frameSent(FrameId) override {}
  void linkEnded() override {}
};

inline bool bareTransfer(UsbEndpoint& endpoint, std::uint8_t* buffer, std::size_t length) {
  const TransferContext context = endpoint.startTransfer({buffer, length});
  if (!endpoint.waitForTransfer(context, kTransferTimeout)) endpoint.cancelTransfer(context);
  std::size_t moved = 0;
  return endpoint.completeTransfer(context, moved) && moved == length;
}

}  // namespace usbpanel::link
