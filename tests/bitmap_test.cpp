// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "picture/bitmap.h"
#include "picture/rotate.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

// Drawing, resizing, filling, stretching and rotating of bitmaps are checked against answers the
// tests work out themselves, mostly pixel by pixel. A typical test paints a canvas blue, performs
// one operation, then walks the canvas to see that pixels outside the affected area are still
// blue. The tests share nothing but these two colours, so they can run in any order.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

TEST(BitmapDraw, IsCutOffAtEveryEdge) {
  const Bitmap source = testing::patternBitmap(5, 4);
  // The offsets cut the 5 by 4 source at the left and top, leave just column 7 of the canvas
  // covered, fit whole, or miss: at (-5, 0) the source ends exactly where the canvas begins.
  struct Case {
    int x, y;
  } cases[] = {{-2, -1}, {7, 3}, {0, 0}, {8, 6}, {-5, 0}, {3, -4}};
  for (const Case& c : cases) {
    Bitmap target(8, 6, kBlue);
    target.draw(source, c.x, c.y);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Maps a canvas pixel back to the source: drawn at (-2, -1), canvas pixel (0, 0) must show
        // source pixel (2, 1).
        const int sx = x - c.x, sy = y - c.y;
        const bool covered = sx >= 0 && sx < 5 && sy >= 0 && sy < 4;
        EXPECT_EQ(target.pixel(x, y), covered ? source.pixel(sx, sy) : kBlue)
            << "draw at " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
    }
  }
}

TEST(BitmapSetSize, EveryPixelIsTheFillWhateverThePictureHeldBefore) {
  // Sizes that are not powers of two leave a part-copy at the end; the panel's canvas among them.
  struct Case {
    // 800 x 480 needs more pixels than the 40 x 30 picture held, so the storage must grow there; 3
    // x 0 must leave no pixels at all.
    int width, height;
    Rgb fill;
  } cases[] = {{1, 1, kRed}, {7, 5, kBlue}, {13, 1, Rgb{1, 2, 3}}, {800, 480, Rgb{9, 200, 77}},
               {6, 9, Rgb{}}, {3, 0, kRed}};
  for (const Case& c : cases) {
    Bitmap picture = testing::patternBitmap(40, 30);  // larger than most, so its storage is reused
    picture.setSize(c.width, c.height, c.fill);
    ASSERT_EQ(picture.width(), c.width);
    ASSERT_EQ(picture.height(), c.height);
    ASSERT_EQ(picture.pixels().size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    const auto wrong = std::count_if(picture.pixels().begin(), picture.pixels().end(),
                                     [&](Rgb p) { return !(p == c.fill); });
    EXPECT_EQ(wrong, 0) << c.width << " x " << c.height;
  }
}

TEST(BitmapFill, CoversTheRectangleWithItsRightAndBottomEdgesExcluded) {
  Bitmap target(25, 25, kBlue);
  target.fill({4, 4, 21, 21}, kRed);
  int red = 0;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 25; ++x) {
      const bool inside = x >= 4 && x <= 20 && y >= 4 && y <= 20;
      EXPECT_EQ(target.pixel(x, y), inside ? kRed : kBlue);
      // Counts what the canvas really holds, so the total is a check independent of the inside
      // test: columns and rows 4 to 20 make 17 x 17 = 289.
      red += target.pixel(x, y) == kRed;
    }
  EXPECT_EQ(red, 17 * 17);
  target.fill({-5, 20, 100, 100}, kRed);  // clipped, no out-of-range write
  EXPECT_EQ(target.pixel(24, 24), kRed);
}

TEST(BitmapStretch, AveragesEverySourcePixelWhenShrinking) {
  // A 1-pixel checkerboard shrunk by two must come out as its average grey, not as aliased stripes.
  Bitmap board(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) board.setPixel(x, y, (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
  Bitmap target(4, 2, kRed);
  target.stretchDraw(board, {0, 0, 4, 2});
  // Two white and two black pixels meet in each 2 x 2 block: 510 / 4 = 127.5, which must round up
  // to 128.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.pixel(x, y), (Rgb{128, 128, 128}));
}

TEST(BitmapStretch, FillsExactlyTheTargetRectangle) {
  const Bitmap source = testing::patternBitmap(3, 2);
  // The first target runs far past the 10 x 8 canvas, the second lies within it, and the third
  // starts off its top-left, leaving columns 0 to 4 and rows 0 to 3 to draw.
  struct Case {
    Rect target;
  } cases[] = {{{0, 0, 800, 480}}, {{2, 1, 9, 7}}, {{-3, -2, 5, 4}}};
  for (const Case& c : cases) {
    Bitmap canvas(10, 8, kBlue);
    canvas.stretchDraw(source, c.target);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= c.target.left && x < c.target.right && y >= c.target.top && y < c.target.bottom;
        if (!inside) {
          EXPECT_EQ(canvas.pixel(x, y), kBlue) << x << "," << y;
        }
      }
    }
    // Enlarging repeats the nearest source pixel: the target's top-left is the source's.
    if (c.target.left >= 0 && c.target.top >= 0) {
      EXPECT_EQ(canvas.pixel(c.target.left, c.target.top), source.pixel(0, 0));
    }
  }
}

TEST(BitmapStretch, SameSizeIsAnExactCopy) {
  const Bitmap source = testing::patternBitmap(7, 5);
  Bitmap target(7, 5);
  target.stretchDraw(source, {0, 0, 7, 5});
  EXPECT_EQ(target, source);
}

TEST(RotateClockwise, TurnsEveryPixelAQuarterClockwise) {
  for (const auto& [w, h] : {std::pair{1, 1}, {3, 5}, {130, 70}, {1, 200}}) {
    const Bitmap source = testing::patternBitmap(w, h);
    Bitmap target = testing::patternBitmap(9, 9);  // whatever it held does not matter
    RotateClockwise(source, target);
    ASSERT_EQ(target.width(), h);
    ASSERT_EQ(target.height(), w);
    // Source (x, y) lands at (h - 1 - y, x): in the 3 x 5 case the top-left pixel goes to (4, 0),
    // the target's top-right.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(target.pixel(h - 1 - y, x), source.pixel(x, y));
    // The source's bottom-left corner is the target's top-left.
    EXPECT_EQ(target.pixel(0, 0), source.pixel(0, h - 1));
  }
}

}  // namespace
}  // namespace usbpanel
