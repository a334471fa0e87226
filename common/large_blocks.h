// SPDX-License-Identifier: MIT
#pragma once
// Storage for the canvas and the frame, blocks of a megabyte or so that every picture writes whole.
// Fresh 4 KiB pages cost a fault and a cleared page each, some 470 for the canvas and the frame
// together (an 800 x 480 JPEG's encode: 3.1 ms of CPU time against 3.7); so both are carved from
// one huge page of the kernel's, taken at the first such block and kept: one fault for the pair, and
// none for the next picture's. What does not fit there, and every block where the kernel has no
// transparent huge pages or a sanitizer is to see every byte past the end, is on the plain heap.

#include <cstddef>
#include <memory>

namespace usbpanel {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define USBPANEL_PLAIN_LARGE_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define USBPANEL_PLAIN_LARGE_BLOCKS 1
#endif
#endif

// The kernel's huge-page size (2 MiB on most machines, more on some), or 0 where there is none to have.
std::size_t hugePageBytes();

// Whether a block of `bytes` is one for the shared huge page: at least a quarter of it, as smaller
// blocks are few pages each, and at most all of it.
inline bool forSharedPage(std::size_t bytes) {
  const std::size_t page = hugePageBytes();
  return page != 0 && bytes >= page / 4 && bytes <= page;
}

// `bytes` of the shared huge page, or nullptr when they no longer fit beside its live blocks.
void* takeFromSharedPage(std::size_t bytes) noexcept;
// Gives a block back when it is one of the shared page's; false otherwise.
bool giveToSharedPage(void* block) noexcept;

template <typename T>
struct LargeBlockAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = LargeBlockAllocator<U>;
  };
  using std::allocator<T>::allocator;

  T* allocate(std::size_t count) {
    if (count <= static_cast<std::size_t>(-1) / sizeof(T) && forSharedPage(count * sizeof(T))) {
      if (void* block = takeFromSharedPage(count * sizeof(T))) return static_cast<T*>(block);
    }
    return std::allocator<T>::allocate(count);
  }

  void deallocate(T* block, std::size_t count) noexcept {
    if (forSharedPage(count * sizeof(T)) && giveToSharedPage(block)) return;
    std::allocator<T>::deallocate(block, count);
  }

  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) { return true; }
};

}  // namespace usbpanel
