// SPDX-License-Identifier: MIT
#pragma once
// Storage for the canvas and the frame, each a block of a megabyte or so that is written whole once
// per picture. Laid out on the kernel's huge-page boundary and sized to a whole number of huge pages,
// such a block is one page fault and one cleared page, where 4 KiB pages took some 470 faults for
// the canvas and the frame together (an 800 x 480 JPEG's encode: 3.1 ms of CPU time against 3.7).
// Where the kernel has no transparent huge pages, or a sanitizer is to see every byte past the end,
// it is the plain heap.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace usbpanel {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define USBPANEL_PLAIN_LARGE_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define USBPANEL_PLAIN_LARGE_BLOCKS 1
#endif
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(USBPANEL_PLAIN_LARGE_BLOCKS)
// How the kernel hands out huge pages: "always" to any block that spans one, "madvise" only to blocks
// marked for them, "never".
enum class HugePages { never, always, marked };

struct HugePagePolicy {
  std::size_t bytes = 0;  // 0 when there are none to have
  HugePages given = HugePages::never;
};

// The first line of a small file of the kernel's, without stdio's buffer: empty when unread.
inline std::string_view kernelSetting(const char* path, std::array<char, 128>& buffer) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t length = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  return length > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(length)) : std::string_view();
}

inline HugePagePolicy readHugePagePolicy() {
  HugePagePolicy policy;
  std::array<char, 128> buffer{};
  const std::string_view modes = kernelSetting("/sys/kernel/mm/transparent_hugepage/enabled", buffer);
  if (modes.find("[always]") != std::string_view::npos) policy.given = HugePages::always;
  if (modes.find("[madvise]") != std::string_view::npos) policy.given = HugePages::marked;
  if (policy.given == HugePages::never) return policy;
  const std::string_view size = kernelSetting("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", buffer);
  unsigned long long read = 0;
  if (std::from_chars(size.data(), size.data() + size.size(), read).ec != std::errc()) return policy;
  // A power of two of at most 1 GiB; anything else is not a size we lay blocks out by.
  if (read >= 4096 && read <= (1ULL << 30) && (read & (read - 1)) == 0) policy.bytes = static_cast<std::size_t>(read);
  return policy;
}

inline const HugePagePolicy& hugePagePolicy() {
  static const HugePagePolicy policy = readHugePagePolicy();
  return policy;
}

// The kernel's huge-page size (2 MiB on most machines, more on some), or 0 where there is none to have.
inline std::size_t hugePageBytes() { return hugePagePolicy().bytes; }
#else
inline std::size_t hugePageBytes() { return 0; }
#endif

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
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(USBPANEL_PLAIN_LARGE_BLOCKS)
    // Only where the kernel gives huge pages on request alone: a marked block may wait for the kernel
    // to compact memory into one (a few milliseconds, now and then, on a busy machine), an unmarked
    // one takes 4 KiB pages instead. A refusal leaves 4 KiB pages.
    if (hugePagePolicy().given == HugePages::marked) ::madvise(block, rounded, MADV_HUGEPAGE);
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
