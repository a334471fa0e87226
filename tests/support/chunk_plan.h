// SPDX-License-Identifier: MIT
#pragma once
// The oracle of the pixel stream's transfers, written apart from the worker's own rule so that a test
// can hold the one against the other.

#include <cstdint>
#include <vector>

#include "link/protocol.h"

namespace usbpanel::testing {

// The transfer lengths of a stream: as many full chunks as it holds, then the remainder, even when 0.
inline std::vector<std::uint32_t> chunkPlan(std::uint32_t byteCount) {
  std::vector<std::uint32_t> plan(byteCount / link::kStreamChunkBytes, link::kStreamChunkBytes);
  plan.push_back(byteCount % link::kStreamChunkBytes);
  return plan;
}

}  // namespace usbpanel::testing
