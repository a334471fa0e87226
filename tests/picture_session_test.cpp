// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>

#include "common/error.h"
#include "picture/picture_file.h"
#include "picture/picture_session.h"
#include "picture/rotate.h"
#include "support/fake_picture_window.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

// Each test gets its own directory, window and state, but several open() calls within one test
// share them, so whatever the previous picture left behind is the starting point of the next open.
class PictureSessionTest : public ::testing::Test {
 protected:
  // Writes a pattern BMP of the given size and opens it.
  void open(int width, int height, const std::string& name = "picture.bmp") {
    // Kept as generated, never rotated or scaled, so tests can derive the expected result from it
    // independently of the state.
    picture = testing::patternBitmap(width, height);
    testing::writeBmp(dir.path(name), picture);
    window.nextFile = dir.path(name).string();
    openPicture(state, window);
  }

  testing::TempDir dir;
  testing::FakePictureWindow window;
  PictureState state;
  Bitmap picture;
};

// Only the text after the last dot of the file name counts: "/a.jpg/noext" has its dot in a
// directory, and "/a/b.bmp.txt" ends in another extension.
TEST(PictureKind, OnlyDotJpgAndDotBmpInAnyCase) {
  struct Case {
    const char* name;
    PictureKind kind;
  } cases[] = {{"/a/b.jpg", PictureKind::jpeg},   {"/a/b.Jpg", PictureKind::jpeg},  {"B.JPG", PictureKind::jpeg},
               {"/a/b.bmp", PictureKind::bmp},    {"/a/b.BmP", PictureKind::bmp},   {"/a/b.jpeg", PictureKind::unsupported},
               {"/a/b.png", PictureKind::unsupported}, {"/a/noext", PictureKind::unsupported},
               {"/a.jpg/noext", PictureKind::unsupported}, {"/a/b.bmp.txt", PictureKind::unsupported}};
  for (const Case& c : cases) EXPECT_EQ(pictureKindOf(c.name), c.kind) << c.name;
}

// Rotation comes first, then the fit test. 200x600 turns into 600x200, which fits, while 480x800
// turns into 800x480 and is stretched. One side reaching its limit is enough: 799x479 keeps its
// size, but 800x100 and 799x480 fill the canvas. The square 50x50 is not rotated.
TEST_F(PictureSessionTest, FitRotationAndPlacementFollowTheSizeAfterRotation) {
  struct Case {
    int width, height;
    bool stretched;
    std::uint8_t rotated;
    int placedWidth, placedHeight;
  } cases[] = {
      {200, 600, false, 1, 600, 200}, {480, 800, true, 1, 800, 480}, {799, 479, false, 0, 799, 479},
      {800, 100, true, 0, 800, 480},  {799, 480, true, 0, 800, 480}, {1000, 100, true, 0, 800, 480},
      {50, 50, false, 0, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The cases share one state, so their order matters: 799x479 follows a rotated, stretched
    // picture and must bring both flags back to 0 and false.
    open(c.width, c.height);
    EXPECT_EQ(state.stretched, c.stretched);
    EXPECT_EQ(state.placement, (PicturePlacement{0, 0, static_cast<std::uint16_t>(c.placedWidth),
                                                 static_cast<std::uint16_t>(c.placedHeight), c.rotated}));
    EXPECT_EQ(window.placementEnabled, !c.stretched);
    Bitmap expected = picture;
    if (c.rotated) RotateClockwise(picture, expected);
    if (c.stretched) {
      // Only the canvas is kept: the full-size picture is never drawn again.
      EXPECT_TRUE(state.PictureBitmap.empty());
      Bitmap canvas(800, 480);
      // Scaled from the rotated picture; stretching before rotating would give other pixels.
      canvas.stretchDraw(expected, {0, 0, 800, 480});
      ASSERT_TRUE(state.canvas.exists());
      EXPECT_EQ(*state.canvas.current(), canvas);
    } else {
      EXPECT_EQ(state.PictureBitmap, expected);
    }
  }
}

TEST_F(PictureSessionTest, SmallPictureIsDrawnAtItsOwnSizeOverWhatWasThere) {
  open(900, 500);  // stretched over the whole canvas
  ASSERT_NE(state.canvas.current(), nullptr);
  // Taken by value before the second open draws on the canvas, as the comparison below needs the
  // old colour.
  const Rgb stretchedCorner = state.canvas.current()->pixel(799, 479);
  open(300, 200);
  ASSERT_NE(state.canvas.current(), nullptr);
  const Bitmap& canvas = *state.canvas.current();
  EXPECT_EQ(canvas.pixel(299, 199), picture.pixel(299, 199));
  EXPECT_EQ(canvas.pixel(799, 479), stretchedCorner);  // the earlier picture stays visible around it
  // x is already 0, so this step moves nothing, yet it still redraws the canvas from blank.
  stepPlacement(state, window, Axis::x, Arrow::down);  // the first step clears it
  ASSERT_NE(state.canvas.current(), nullptr);
  EXPECT_EQ(state.canvas.current()->pixel(799, 479), kBlankCanvas);
}

TEST_F(PictureSessionTest, SteppingStopsAtTheCanvasBoundsAndRedrawsAllTheSame) {
  open(300, 200);
  // Emptied so that "X:0" below can only come from the step itself, which writes the text even
  // when the position stays put.
  window.xText = window.yText = "";
  stepPlacement(state, window, Axis::x, Arrow::down);
  EXPECT_EQ(state.placement.x, 0);
  EXPECT_EQ(window.xText, "X:0");
  // 799 steps reach the last column and the other 6 must leave x there.
  for (int i = 0; i < 805; ++i) stepPlacement(state, window, Axis::x, Arrow::up);
  for (int i = 0; i < 30; ++i) stepPlacement(state, window, Axis::y, Arrow::up);
  EXPECT_EQ(state.placement.x, 799);
  EXPECT_EQ(window.xText, "X:799");
  EXPECT_EQ(window.yText, "Y:30");
  // Only the picture's first column is left on the canvas.
  ASSERT_NE(state.canvas.current(), nullptr);
  const Bitmap& canvas = *state.canvas.current();
  EXPECT_EQ(canvas.pixel(799, 30), picture.pixel(0, 0));
  EXPECT_EQ(canvas.pixel(798, 30), kBlankCanvas);
  EXPECT_EQ(canvas.pixel(799, 29), kBlankCanvas);
  // Starting from 30, 449 steps reach 479 and the remaining 51 change nothing.
  for (int i = 0; i < 500; ++i) stepPlacement(state, window, Axis::y, Arrow::up);
  EXPECT_EQ(state.placement.y, 479);
  EXPECT_EQ(window.yText, "Y:479");
}

TEST_F(PictureSessionTest, OpeningResetsThePlacementTexts) {
  open(300, 200);
  stepPlacement(state, window, Axis::x, Arrow::up);
  stepPlacement(state, window, Axis::y, Arrow::up);
  // 100x100 is not stretched, so the zeros below come from the reset on opening and not from
  // filling the canvas.
  open(100, 100, "second.BMP");
  EXPECT_EQ(window.xText, "X:0");
  EXPECT_EQ(window.yText, "Y:0");
  EXPECT_EQ(state.placement.x, 0);
  EXPECT_EQ(state.placement.y, 0);
}

TEST_F(PictureSessionTest, RefusedCancelledOrFailedOpensChangeNothing) {
  open(200, 600);  // rotated: the flag must survive the failures below
  // The canvas is not part of this copy; canvasBefore holds its pixels for the comparison at the
  // end.
  const PictureState before = [&] {
    PictureState copy;
    copy.PictureBitmap = state.PictureBitmap;
    copy.placement = state.placement;
    copy.stretched = state.stretched;
    return copy;
  }();
  ASSERT_NE(state.canvas.current(), nullptr);
  const Bitmap canvasBefore = *state.canvas.current();

  // No file name stands for a cancelled choice, which ends quietly, without even a message.
  window.nextFile.reset();
  openPicture(state, window);
  EXPECT_TRUE(window.messages.empty());

  // No such file is created, so the refusal rests on the name alone and comes as a message, not as
  // an exception.
  window.nextFile = dir.path("photo.jpeg").string();
  openPicture(state, window);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0], "对不起, 本程序只支持JPEG和BMP图形格式");

  // The extension is a supported one, so the failure comes from the contents. The temporary stream
  // closes at the end of the statement, which puts the text on disk before the open.
  std::ofstream(dir.path("broken.bmp")) << "not a bitmap at all";
  window.nextFile = dir.path("broken.bmp").string();
  EXPECT_THROW(openPicture(state, window), Error);
  std::ofstream(dir.path("broken.jpg")) << "not a jpeg either";
  window.nextFile = dir.path("broken.jpg").string();
  EXPECT_THROW(openPicture(state, window), Error);
  window.nextFile = dir.path("missing.bmp").string();
  EXPECT_THROW(openPicture(state, window), Error);

  EXPECT_EQ(state.placement, before.placement);
  EXPECT_EQ(state.placement.rotated, 1);
  EXPECT_EQ(state.stretched, before.stretched);
  EXPECT_EQ(state.PictureBitmap, before.PictureBitmap);
  ASSERT_NE(state.canvas.current(), nullptr);
  EXPECT_EQ(*state.canvas.current(), canvasBefore);
}

// Cut to 16 bits, 65536 would become 0 and 65636 would become 100, and both pictures would seem to
// fit.
TEST(Fit, UsesTheTrueSizeNotASixteenBitTruncation) {
  EXPECT_TRUE(needsStretch(65536, 10));
  EXPECT_TRUE(needsStretch(10, 65536 + 100));
  EXPECT_FALSE(needsStretch(799, 479));
}

}  // namespace
}  // namespace usbpanel
