// SPDX-License-Identifier: MIT
#pragma once
// What a cycle's fault aims at, and the verdict on the faults the devices say took effect: whether
// the fault fired at all, and whether it hit only what it aimed at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/virtual/virtual_device.h"

namespace usbpanel::soak {

struct Aim {
  link::FaultEffect effect = link::FaultEffect::fails;
  // The transfers it may hit, by number, each with the length the host asks of it; empty: any.
  struct Transfer {
    std::uint64_t number = 0;
    std::size_t length = 0;
  };
  std::vector<Transfer> transfers;
  std::optional<std::uint8_t> endpoint;  // the endpoint it may hit; none: either
  bool firstOnly = false;                // only the first hit counts (an unplug's later refusals follow it)
};

struct Shot {
  bool fired = false;
  std::optional<std::string> strayed;  // a hit on something else than aimed at, told
};

Shot judgeAim(const Aim& aim, const std::vector<link::FaultHit>& hits);

}  // namespace usbpanel::soak
