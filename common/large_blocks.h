// SPDX-License-Identifier: MIT
#pragma once
// Storage for the canvas and the frame, each a block of a megabyte or so that is written whole once
// per picture. Laid out on the kernel's huge-page boundary and sized to a whole number of huge pages,
// such a block is one page fault and one cleared page, where 4 KiB pages took some 470 faults for
// the canvas and the frame together (0.8 ms, a fifth of an 800 x 480 picture's whole run). Where the
// kernel has no transparent huge pages, or a sanitizer is to see every byte past the end, it is the
// plain heap.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace usbpanel {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define USBPANEL_PLAIN_LARGE_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define USBPANEL_PLAIN_LARGE_BLOCKS 1
#endif
#endif

// The kernel's huge-page size (2 MiB on most machines, more on some), or 0 where there is none to have.
inline std::size_t hugePageBytes() {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(USBPANEL_PLAIN_LARGE_BLOCKS)
  static const std::size_t bytes = [] {
    std::size_t value = 0;
    if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "re")) {
      unsigned long long read = 0;
      // A power of two of at most 1 GiB; anything else is not a size we lay blocks out by.
      if (std::fscanf(file, "%llu", &read) == 1 && read >= 4096 && read <= (1ULL << 30) && (read & (read - 1)) == 0) {
        value = static_cast<std::size_t>(read);
      }
      std::fclose(file);
    }
    return value;
  }();
  return bytes;
#else
  return 0;
#endif
}

// Whether a block of `bytes` goes to whole huge pages: at least a quarter of one, as below that the
// faults saved no longer pay for clearing the rest of the page.
inline bool onHugePages(std::size_t bytes) {
  const std::size_t page = hugePageBytes();
  return page != 0 && bytes >= page / 4;
}

template <typename T>
struct LargeBlockAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = LargeBlockAllocator<U>;
  };
  using std::allocator<T>::allocator;

  T* allocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (count > static_cast<std::size_t>(-1) / sizeof(T) || !onHugePages(bytes)) {
      return std::allocator<T>::allocate(count);
    }
    const std::size_t page = hugePageBytes();
    const std::size_t rounded = (bytes + page - 1) / page * page;
    void* block = std::aligned_alloc(page, rounded);
    if (!block) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Needed where the kernel gives huge pages only on request; a refusal leaves 4 KiB pages.
    ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(block);
  }

  void deallocate(T* block, std::size_t count) noexcept {
    if (onHugePages(count * sizeof(T))) {
      std::free(block);
    } else {
      std::allocator<T>::deallocate(block, count);
    }
  }

  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) { return true; }
};

}  // namespace usbpanel
