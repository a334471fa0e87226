// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "link/protocol.h"
#include "picture/frame_encoder.h"
#include "support/picture_states.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

std::uint16_t wordAt(const FrameBytes& bytes, std::size_t index) {
  return static_cast<std::uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

using testing::placedPicture;

// Frees a frame-sized block full of non-zero bytes, twice so that the allocator keeps the block on
// its heap instead of unmapping it: the next frame then usually starts out in that dirty memory.
void leaveDirtyFrameMemory() {
  for (int i = 0; i < 2; ++i) {
    const FrameBytes dirty(kPanelPixels * 2, 0xA5);
    [[maybe_unused]] volatile std::uint8_t seen = dirty[kPanelPixels];
  }
}

TEST(EncodePixel, TruncatesEachChannelIntoBlueGreenRed565) {
  struct Case {
    Rgb colour;
    std::uint16_t word;
  } cases[] = {{{255, 255, 255}, 0xFFFF}, {{0, 0, 0}, 0x0000},     {{255, 0, 0}, 0x001F}, {{0, 255, 0}, 0x07E0},
               {{0, 0, 255}, 0xF800},     {{128, 128, 128}, 0x8410}, {{8, 4, 8}, 0x0821},   {{7, 3, 7}, 0x0000}};
  for (const Case& c : cases) EXPECT_EQ(encodePixel(c.colour), c.word);
}

TEST(EncodeFrame, StretchedReadsTheWholeCanvas) {
  const PictureState state = testing::stretchedPicture(testing::patternBitmap(1000, 600), 1);
  const EncodedFrame frame = encodeFrame(state);
  EXPECT_EQ(frame.byteCount, 768000u);
  EXPECT_EQ(frame.placement, (PicturePlacement{0, 0, 800, 480, 1}));
  const Bitmap& canvas = *state.canvas.current();
  for (std::size_t i = 0; i < kPanelPixels; ++i) {
    ASSERT_EQ(wordAt(frame.bytes, i), encodePixel(canvas.pixel(static_cast<int>(i % 800), static_cast<int>(i / 800))))
        << i;
  }
}

TEST(EncodeFrame, SmallPictureIsReadFromItsRectangleRowByRow) {
  const Bitmap picture = testing::patternBitmap(300, 200);
  const PictureState state = placedPicture(picture, 40, 30);
  const EncodedFrame frame = encodeFrame(state);
  ASSERT_EQ(frame.byteCount, 120000u);
  EXPECT_EQ(link::packetCount(frame.byteCount), 1875);
  EXPECT_EQ(frame.placement.x, 40);
  EXPECT_EQ(frame.placement.y, 30);
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 300; ++c)
      ASSERT_EQ(wordAt(frame.bytes, static_cast<std::size_t>(r * 300 + c)), encodePixel(picture.pixel(c, r)));
}

TEST(EncodeFrame, PositionsBeyondTheCanvasAreWordZero) {
  const Bitmap picture(300, 200, Rgb{255, 255, 255});
  // Off the right edge, off the bottom, off both.
  struct Case {
    std::uint16_t x, y;
    std::size_t onCanvas;
  } cases[] = {{799, 479, 1}, {700, 0, 100 * 200}, {0, 400, 300 * 80}, {650, 390, 150 * 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const PictureState state = placedPicture(picture, c.x, c.y);
    leaveDirtyFrameMemory();
    const EncodedFrame frame = encodeFrame(state);
    ASSERT_EQ(frame.byteCount, 120000u);
    std::size_t white = 0;
    for (std::size_t i = 0; i < 60000; ++i) {
      const std::uint16_t word = wordAt(frame.bytes, i);
      ASSERT_TRUE(word == 0 || word == 0xFFFF) << i;
      white += word == 0xFFFF;
    }
    EXPECT_EQ(white, c.onCanvas);
    EXPECT_EQ(wordAt(frame.bytes, 0), 0xFFFF);  // the top-left pixel is always on the canvas
  }
}

// Hanging off the right or bottom edge with many rows on the canvas: each row of the frame holds the
// picture's visible columns, then zeros, so a wrong row stride shifts every row after the first.
TEST(EncodeFrame, PictureOverTheEdgesIsReadRowByRowWithZerosBeyond) {
  const Bitmap picture = testing::patternBitmap(300, 200);
  struct Case {
    std::uint16_t x, y;
  } cases[] = {{700, 0}, {700, 400}, {0, 400}};
  for (const Case& c : cases) {
    const EncodedFrame frame = encodeFrame(placedPicture(picture, c.x, c.y));
    ASSERT_EQ(frame.byteCount, 120000u);
    for (int r = 0; r < 200; ++r) {
      for (int col = 0; col < 300; ++col) {
        const bool onCanvas = c.x + col < 800 && c.y + r < 480;
        ASSERT_EQ(wordAt(frame.bytes, static_cast<std::size_t>(r * 300 + col)),
                  onCanvas ? encodePixel(picture.pixel(col, r)) : 0)
            << "at X " << c.x << " Y " << c.y << ": row " << r << ", column " << col;
      }
    }
  }
}

TEST(EncodeFrame, SizesAndPacketCountsOfSmallPictures) {
  struct Case {
    int width, height;
    std::uint32_t bytes;
    std::uint16_t packets;
  } cases[] = {{1, 1, 2, 1}, {32, 1, 64, 1}, {33, 1, 66, 2}, {128, 64, 16384, 256}};
  for (const Case& c : cases) {
    const EncodedFrame frame = encodeFrame(placedPicture(Bitmap(c.width, c.height), 0, 0));
    EXPECT_EQ(frame.byteCount, c.bytes);
    EXPECT_EQ(link::packetCount(frame.byteCount), c.packets);
  }
}

}  // namespace
}  // namespace usbpanel
