#include <gtest/gtest.h>

#include "link/protocol.h"
#include "picture/frame_encoder.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

std::uint16_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  return static_cast<std::uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

// The state a successful open of a small picture leaves, placed at x, y.
PictureState placedPicture(const Bitmap& picture, std::uint16_t x, std::uint16_t y) {
  PictureState state;
  state.PictureBitmap = picture;
  state.placement = {x, y, static_cast<std::uint16_t>(picture.width()), static_cast<std::uint16_t>(picture.height()), 0};
  state.canvas.surface().draw(picture, x, y);
  return state;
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
  PictureState state;
  state.stretched = true;
  state.placement = {0, 0, 800, 480, 1};
  state.PictureBitmap = testing::patternBitmap(1000, 600);
  state.canvas.surface().stretchDraw(state.PictureBitmap, {0, 0, 800, 480});
  const EncodedFrame frame = encodeFrame(state, {5, 6, 7});
  EXPECT_EQ(frame.byteCount, 768000u);
  EXPECT_EQ(frame.header, link::composePictureHeader({0, 0, 800, 480, 1}, {5, 6, 7}, 768000));
  const Bitmap& canvas = *state.canvas.current();
  for (std::size_t i : {std::size_t{0}, std::size_t{799}, std::size_t{800}, std::size_t{383999}}) {
    EXPECT_EQ(wordAt(frame.bytes, i), encodePixel(canvas.pixel(static_cast<int>(i % 800), static_cast<int>(i / 800))));
  }
}

TEST(EncodeFrame, SmallPictureIsReadFromItsRectangleRowByRow) {
  const Bitmap picture = testing::patternBitmap(300, 200);
  const PictureState state = placedPicture(picture, 40, 30);
  const EncodedFrame frame = encodeFrame(state, {});
  ASSERT_EQ(frame.byteCount, 120000u);
  EXPECT_EQ(link::packetCount(frame.byteCount), 1875);
  EXPECT_EQ(frame.header[8], 40);
  EXPECT_EQ(frame.header[10], 30);
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 300; ++c)
      ASSERT_EQ(wordAt(frame.bytes, static_cast<std::size_t>(r * 300 + c)), encodePixel(picture.pixel(c, r)));
}

TEST(EncodeFrame, PositionsBeyondTheCanvasAreWordZero) {
  const Bitmap picture(300, 200, Rgb{255, 255, 255});
  const PictureState state = placedPicture(picture, 799, 479);
  const EncodedFrame frame = encodeFrame(state, {});
  ASSERT_EQ(frame.byteCount, 120000u);
  EXPECT_EQ(wordAt(frame.bytes, 0), 0xFFFF);  // the one pixel on the canvas
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < 60000; ++i) nonZero += wordAt(frame.bytes, i) != 0;
  EXPECT_EQ(nonZero, 1u);
}

// Hanging off the right or bottom edge with many rows on the canvas: each row of the frame holds the
// picture's visible columns, then zeros, so a wrong row stride shifts every row after the first.
TEST(EncodeFrame, PictureOverTheEdgesIsReadRowByRowWithZerosBeyond) {
  const Bitmap picture = testing::patternBitmap(300, 200);
  struct Case {
    std::uint16_t x, y;
  } cases[] = {{700, 0}, {700, 400}, {0, 400}};
  for (const Case& c : cases) {
    const EncodedFrame frame = encodeFrame(placedPicture(picture, c.x, c.y), {});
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
    const EncodedFrame frame = encodeFrame(placedPicture(Bitmap(c.width, c.height), 0, 0), {});
    EXPECT_EQ(frame.byteCount, c.bytes);
    EXPECT_EQ(link::packetCount(frame.byteCount), c.packets);
  }
}

TEST(DownloadPicture, BeforeAnyOpenHandsOverAnEmptyFrameWithItsCommand) {
  link::LinkShared shared;
  shared.commandPacket.fill(0xEE);
  downloadPicture(PictureState{}, {1, 2, 3}, shared);
  EXPECT_TRUE(shared.flags.CommandPending);
  EXPECT_TRUE(shared.flags.PicturePending);
  EXPECT_EQ(shared.frame.byteCount, 0u);
  EXPECT_EQ(shared.commandPacket[0], 2);
  EXPECT_EQ(shared.commandPacket[16], 0);  // packet count 0
  EXPECT_EQ(shared.commandPacket[3], 1);
  EXPECT_EQ(shared.commandPacket[28], 0xEE);  // bytes 28-63 are not written
}

TEST(DownloadPicture, ReplacesTheFrameAndTheCommandTogether) {
  link::LinkShared shared;
  const Bitmap picture = testing::patternBitmap(100, 50);
  PictureState state = placedPicture(picture, 10, 20);
  downloadPicture(state, {128, 128, 128}, shared);
  EXPECT_EQ(shared.frame.byteCount, 10000u);
  const PictureHeader expected = link::composePictureHeader({10, 20, 100, 50, 0}, {128, 128, 128}, 10000);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), shared.commandPacket.begin()));
  EXPECT_EQ(wordAt(shared.frame.bytes, 0), encodePixel(picture.pixel(0, 0)));
  EXPECT_EQ(shared.frame.bytes.size(), 768000u);  // room for a whole frame stays
}

}  // namespace
}  // namespace usbpanel
