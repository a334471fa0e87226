// SPDX-License-Identifier: MIT
#pragma once
// The bytes of a frame: a vector whose growth leaves the new bytes unset, since every byte that is
// sent is written by the encoder first and clearing 768,000 bytes per press would be wasted; laid
// out as a large block (see large_blocks.h).

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/large_blocks.h"

namespace usbpanel {

template <typename T>
struct DefaultInitAllocator : LargeBlockAllocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using LargeBlockAllocator<T>::LargeBlockAllocator;

  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using FrameBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace usbpanel
