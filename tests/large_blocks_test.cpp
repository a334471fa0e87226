// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "common/frame_bytes.h"
#include "common/large_blocks.h"
#include "common/panel_frame.h"
#include "common/panel_geometry.h"
#include "picture/bitmap.h"

namespace usbpanel {
namespace {

std::uintptr_t address(const void* at) { return reinterpret_cast<std::uintptr_t>(at); }

// What the kernel says, read here on its own so that the program's reading is checked against it:
// its huge-page size, unless it gives none.
std::size_t kernelHugePageBytes() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(enabled, modes);
  if (!enabled || modes.find("[never]") != std::string::npos) return 0;
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
  std::size_t bytes = 0;
  file >> bytes;
  return file ? bytes : 0;
}

TEST(LargeBlocks, HugePageSizeIsTheKernelsOrNoneUnderASanitizer) {
#if defined(USBPANEL_PLAIN_LARGE_BLOCKS)
  EXPECT_EQ(hugePageBytes(), 0u) << "a sanitizer build keeps every block on the plain heap";
#else
  EXPECT_EQ(hugePageBytes(), kernelHugePageBytes());
#endif
}

// Every byte of a block is its own, from the smallest to blocks a byte over a whole number of huge
// pages; the large ones start on a huge-page boundary.
TEST(LargeBlocks, EveryByteIsUsableAndLargeBlocksStartOnAHugePage) {
  const std::size_t page = hugePageBytes();
  const std::size_t unit = page ? page : std::size_t{2} << 20;  // the sizes a machine without them would have
  const std::size_t sizes[] = {1, 4096, unit / 4 - 1, unit / 4, kPanelPixels * 2, kPanelPixels * 3, unit,
                               2 * unit + 1};
  LargeBlockAllocator<std::uint8_t> allocator;
  for (const std::size_t size : sizes) {
    std::uint8_t* block = allocator.allocate(size);
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + size);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < size; ++i) wrong += block[i] != static_cast<std::uint8_t>(i * 7 + size);
    EXPECT_EQ(wrong, 0u) << size << " bytes";
    if (onHugePages(size)) {
      EXPECT_EQ(address(block) % page, 0u) << size << " bytes";
    }
    allocator.deallocate(block, size);
  }
}

// The two blocks every picture writes whole: the canvas and the frame.
TEST(LargeBlocks, TheCanvasAndTheFrameLieOnHugePages) {
  const std::size_t page = hugePageBytes();
  if (page == 0) GTEST_SKIP() << "no transparent huge pages here (or a sanitizer build)";
  const Bitmap canvas(kPanelWidth, kPanelHeight, Rgb{1, 2, 3});
  EXPECT_EQ(address(canvas.pixels().data()) % page, 0u);
  EXPECT_EQ(canvas.pixel(kPanelWidth - 1, kPanelHeight - 1), (Rgb{1, 2, 3}));
  const EncodedFrame frame{FrameBytes(kPanelPixels * 2), 0, {}};
  EXPECT_EQ(address(frame.bytes.data()) % page, 0u);
}

}  // namespace
}  // namespace usbpanel
