// SPDX-License-Identifier: MIT
#include "common/large_blocks.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string_view>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace usbpanel {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(USBPANEL_PLAIN_LARGE_BLOCKS)
// How the kernel hands out huge pages: "always" to any block that spans one, "madvise" only to blocks
// marked for them, "never".
enum class HugePages { never, always, marked };

struct HugePagePolicy {
  std::size_t bytes = 0;  // 0 when there are none to have
  HugePages given = HugePages::never;
};

// The first line of a small file of the kernel's, without stdio's buffer: empty when unread.
std::string_view kernelSetting(const char* path, std::array<char, 128>& buffer) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t length = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  return length > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(length)) : std::string_view();
}

HugePagePolicy readHugePagePolicy() {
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

const HugePagePolicy& hugePagePolicy() {
  static const HugePagePolicy policy = readHugePagePolicy();
  return policy;
}

std::byte* newHugePage() {
  const HugePagePolicy& policy = hugePagePolicy();
  void* page = std::aligned_alloc(policy.bytes, policy.bytes);
  // Marked only where the kernel gives huge pages on request alone: a marked block may wait for the
  // kernel to compact memory into one (a few milliseconds, now and then, on a busy machine), an
  // unmarked one takes 4 KiB pages instead. A refusal leaves 4 KiB pages.
  if (page && policy.given == HugePages::marked) ::madvise(page, policy.bytes, MADV_HUGEPAGE);
  return static_cast<std::byte*>(page);
}
#else
std::byte* newHugePage() { return nullptr; }
#endif

// Blocks are handed out one after the other and the room is taken again once none is live, which
// suits blocks that come and go a picture at a time.
struct SharedPage {
  std::mutex lock;
  std::byte* start = nullptr;
  bool tried = false;
  std::size_t used = 0;
  int live = 0;
};

// Kept for the whole run, never destroyed: a block may be given back during the exit.
SharedPage& sharedPage() {
  static SharedPage* page = new SharedPage;
  return *page;
}

constexpr std::size_t kBlockAlignment = 64;

}  // namespace

std::size_t hugePageBytes() {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(USBPANEL_PLAIN_LARGE_BLOCKS)
  return hugePagePolicy().bytes;
#else
  return 0;
#endif
}

void* takeFromSharedPage(std::size_t bytes) noexcept {
  SharedPage& page = sharedPage();
  const std::scoped_lock lock(page.lock);
  if (!page.tried) {
    page.start = newHugePage();
    page.tried = true;
  }
  const std::size_t rounded = (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
  if (!page.start || rounded > hugePageBytes() - page.used) return nullptr;
  std::byte* block = page.start + page.used;
  page.used += rounded;
  ++page.live;
  return block;
}

bool giveToSharedPage(void* block) noexcept {
  SharedPage& page = sharedPage();
  const std::scoped_lock lock(page.lock);
  const auto* at = static_cast<const std::byte*>(block);
  if (!page.start || at < page.start || at >= page.start + hugePageBytes()) return false;
  if (--page.live == 0) page.used = 0;
  return true;
}

}  // namespace usbpanel
