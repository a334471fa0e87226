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

#if !defined(USBPANEL_PLAIN_LARGE_BLOCKS)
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
#endif

// The huge page a byte lies in.
std::uintptr_t hugePageOf(const void* at) { return address(at) / hugePageBytes(); }

TEST(LargeBlocks, HugePageSizeIsTheKernelsOrNoneUnderASanitizer) {
#if defined(USBPANEL_PLAIN_LARGE_BLOCKS)
  EXPECT_EQ(hugePageBytes(), 0u) << "a sanitizer build keeps every block on the plain heap";
#else
  EXPECT_EQ(hugePageBytes(), kernelHugePageBytes());
#endif
}

// Every byte of a block is its own, whether the block is on the shared page or not, from the
// smallest to blocks a byte over a huge page.
TEST(LargeBlocks, EveryByteOfEveryLiveBlockIsItsOwn) {
  const std::size_t page = hugePageBytes();
  const std::size_t unit = page ? page : std::size_t{2} << 20;  // the sizes a machine without them would have
  const std::size_t sizes[] = {1, 4096, unit / 4 - 1, unit / 4, kPanelPixels * 2, kPanelPixels * 3, unit,
                               unit + 1};
  LargeBlockAllocator<std::uint8_t> allocator;
  for (const std::size_t size : sizes) {
    // Two live at once, as a canvas and a frame are.
    std::uint8_t* first = allocator.allocate(size);
    std::uint8_t* second = allocator.allocate(size / 2 + 1);
    for (std::size_t i = 0; i < size; ++i) first[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < size / 2 + 1; ++i) second[i] = static_cast<std::uint8_t>(i * 5 + 2);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < size; ++i) wrong += first[i] != static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < size / 2 + 1; ++i) wrong += second[i] != static_cast<std::uint8_t>(i * 5 + 2);
    EXPECT_EQ(wrong, 0u) << size << " bytes";
    allocator.deallocate(second, size / 2 + 1);
    allocator.deallocate(first, size);
  }
}

// The two blocks every picture writes whole, the canvas and the frame, lie in one huge page, and
// the next picture's take the same page again once the last ones are gone.
TEST(LargeBlocks, TheCanvasAndTheFrameShareOneHugePageFromPictureToPicture) {
  if (hugePageBytes() == 0) GTEST_SKIP() << "no transparent huge pages here (or a sanitizer build)";
  std::uintptr_t firstPage = 0;
  for (int picture = 0; picture < 3; ++picture) {
    const Bitmap canvas(kPanelWidth, kPanelHeight, Rgb{1, 2, 3});
    const EncodedFrame frame{FrameBytes(kPanelPixels * 2, 0xA5), 0, {}};
    const Rgb* canvasEnd = canvas.pixels().data() + canvas.pixels().size() - 1;
    const std::uint8_t* frameEnd = frame.bytes.data() + frame.bytes.size() - 1;
    EXPECT_EQ(hugePageOf(canvas.pixels().data()), hugePageOf(frameEnd)) << "picture " << picture;
    EXPECT_EQ(hugePageOf(canvasEnd), hugePageOf(frame.bytes.data())) << "picture " << picture;
    if (picture == 0) firstPage = hugePageOf(canvas.pixels().data());
    EXPECT_EQ(hugePageOf(canvas.pixels().data()), firstPage) << "picture " << picture;
    EXPECT_EQ(canvas.pixel(kPanelWidth - 1, kPanelHeight - 1), (Rgb{1, 2, 3}));
    EXPECT_EQ(frame.bytes.front(), 0xA5);
  }
}

}  // namespace
}  // namespace usbpanel
