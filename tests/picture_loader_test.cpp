// SPDX-License-Identifier: MIT
// Opening a picture for the canvas: the streamed path against the full-size one, EXIF orientation,
// fit and rotation against a model written here, and pictures made to cost as much as possible.

#include "picture/picture_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/panel_geometry.h"
#include "picture/bmp_decoder.h"
#include "picture/rotate.h"
#include "support/test_jpegs.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::JpegLayout;
using testing::k420;
using testing::k422;
using testing::k444;
using testing::kGray;
using testing::kProgressive420;

::testing::AssertionResult samePixels(const Bitmap& actual, const Bitmap& expected) {
  // The sizes are compared first, since the loops run over the expected size and would otherwise
  // read outside a smaller picture. Two empty bitmaps count as the same.
  if (actual.width() != expected.width() || actual.height() != expected.height()) {
    return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", expected "
                                         << expected.width() << "x" << expected.height();
  }
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      const Rgb a = actual.pixel(x, y), e = expected.pixel(x, y);
      if (a != e) {
        // The channels are widened to int because a stream would print 8-bit values as characters.
        return ::testing::AssertionFailure() << "first difference at (" << x << "," << y << "): " << int{a.r} << ","
                                             << int{a.g} << "," << int{a.b} << " expected " << int{e.r} << ","
                                             << int{e.g} << "," << int{e.b};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- The model: each step on a whole picture, pixel by pixel --------------------------------------

Bitmap turnedClockwise(const Bitmap& source) {
  // Width and height change places, and the pixel at x, y moves to height - 1 - y, x. In a picture
  // 3 wide and 2 high, the bottom left pixel 0, 1 goes to 0, 0 and the top left one to 1, 0.
  Bitmap target(source.height(), source.width());
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) target.setPixel(source.height() - 1 - y, x, source.pixel(x, y));
  return target;
}

// Takes its own copy and turns it step by step; with 0 turns the picture comes back unchanged.
Bitmap turnedClockwise(Bitmap picture, int quarterTurns) {
  for (int i = 0; i < quarterTurns; ++i) picture = turnedClockwise(picture);
  return picture;
}

Bitmap mirroredLeftToRight(const Bitmap& source) {
  Bitmap target(source.width(), source.height());
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) target.setPixel(source.width() - 1 - x, y, source.pixel(x, y));
  return target;
}

// The EXIF words: "mirror horizontal", "rotate 180", "mirror vertical", "mirror horizontal and rotate
// 270 CW", "rotate 90 CW", "mirror horizontal and rotate 90 CW", "rotate 270 CW".
Bitmap uprightByExif(const Bitmap& stored, int tag) {
  // For 5 and 7 the mirroring has to come before the turn; the other order would swap the two
  // results. Tag 4 is a half turn and a mirroring: x, y goes to w-1-x, h-1-y and then to x, h-1-y,
  // a flip from top to bottom. Tag 1 and values outside 2 to 8 leave the picture as stored.
  switch (tag) {
    case 2: return mirroredLeftToRight(stored);
    case 3: return turnedClockwise(stored, 2);
    case 4: return mirroredLeftToRight(turnedClockwise(stored, 2));
    case 5: return turnedClockwise(mirroredLeftToRight(stored), 3);
    case 6: return turnedClockwise(stored, 1);
    case 7: return turnedClockwise(mirroredLeftToRight(stored), 1);
    case 8: return turnedClockwise(stored, 3);
    default: return stored;
  }
}

// The source pixels a target index averages: all those under it when shrinking, the nearest when
// enlarging.
std::pair<int, int> sourceRange(int source, int target, int i) {
  // Neighbouring ranges share their border, so each source pixel is used once, with none skipped.
  // From 801 to 800, index 0 covers only pixel 0, while index 799 covers 799 and 800. The product
  // is taken in 64 bits, as index times size may not fit an int.
  if (source >= target) {
    return {static_cast<int>(std::int64_t{i} * source / target), static_cast<int>(std::int64_t{i + 1} * source / target)};
  }
  // Measured from the middle of the target pixel, so the result stays inside the source: from 13
  // to 800, index 799 gives 799.5 * 13 / 800 = 12.99, which is pixel 12, the last.
  const int nearest = static_cast<int>(std::floor((i + 0.5) * source / target));
  return {nearest, nearest + 1};
}

// Averages the crop of the picture into a rectangle of the canvas, with the two directions scaled
// independently. Pixels of the canvas outside that rectangle are not touched. The right and bottom
// edges of both rectangles are exclusive.
void boxDraw(const Bitmap& picture, Rect crop, Bitmap& canvas, Rect into) {
  const int cw = crop.right - crop.left, ch = crop.bottom - crop.top;
  const int tw = into.right - into.left, th = into.bottom - into.top;
  for (int ty = 0; ty < th; ++ty) {
    const auto [y0, y1] = sourceRange(ch, th, ty);
    for (int tx = 0; tx < tw; ++tx) {
      const auto [x0, x1] = sourceRange(cw, tw, tx);
      // Sums of 8-bit values stay exact in a double even for the tallest boxes used here, so only
      // the final division rounds.
      double r = 0, g = 0, b = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const Rgb p = picture.pixel(crop.left + x, crop.top + y);
          r += p.r, g += p.g, b += p.b;
        }
      const double n = double(x1 - x0) * (y1 - y0);
      // Rounds halves up: an average of 127.5 becomes 128. The loader has to round the same way,
      // since pictures are compared exactly.
      const auto avg = [n](double sum) { return static_cast<std::uint8_t>(std::floor(sum / n + 0.5)); };
      canvas.setPixel(into.left + tx, into.top + ty, Rgb{avg(r), avg(g), avg(b)});
    }
  }
}

// What the loader should return. Only one of the two bitmaps is filled, as scaled tells, and the
// other stays empty.
struct Expected {
  bool scaled;
  Bitmap picture;  // when not scaled
  Bitmap canvas;   // when scaled
  std::uint8_t rotated;
};

// `turns`: -1 for the portrait rule.
Expected modelFit(const Bitmap& upright, Fit fit, int turns, Rgb background = {}) {
  Expected e;
  // Under the portrait rule a picture higher than wide gets one quarter turn, and a square one
  // none. Otherwise the angle decides, so 270 gives 3.
  const int quarter = turns < 0 ? (upright.height() > upright.width() ? 1 : 0) : turns / 90;
  // Set only when the sides have changed places: 1 for 90 and 270, but 0 for a half turn.
  e.rotated = quarter % 2;
  const Bitmap turned = turnedClockwise(upright, quarter);
  const int w = turned.width(), h = turned.height();
  const double panelAspect = 800.0 / 480.0, aspect = double(w) / h;
  Rect crop{0, 0, w, h}, into{0, 0, 800, 480};
  // Only a stretched picture below the panel in both directions keeps its own size. 799 x 479
  // does; 800 x 300 already fills the width and is scaled. The test uses the turned size, so the
  // quarter turn has to come first.
  if (fit == Fit::stretch && w < 800 && h < 480) {
    e.scaled = false;
    e.picture = turned;
    return e;
  }
  // Wider than the panel: the full width is used, with bars above and below. 800 x 301 keeps its
  // height of 301 and lands on rows 89 to 389. The lower limit of 1 keeps an extremely flat
  // picture from vanishing.
  if (fit == Fit::contain && aspect > panelAspect) {
    const int height = std::max(1, static_cast<int>(std::lround(h * 800.0 / w)));
    into.top = (480 - height) / 2, into.bottom = into.top + height;
  } else if (fit == Fit::contain) {
    // Narrower than the panel, or of the same shape: the full height is used. 77 x 123 gives 77 *
    // 480 / 123 = 300.49, so 300 columns from 250 to 549.
    const int width = std::max(1, static_cast<int>(std::lround(w * 480.0 / h)));
    into.left = (800 - width) / 2, into.right = into.left + width;
  } else if (fit == Fit::cover && aspect > panelAspect) {
    // Covering cuts the source instead of the canvas. From 1003 x 480 the middle 800 columns are
    // kept, 101 to 900. The upper limit keeps rounding from asking for more than there is.
    const int width = std::min(w, std::max(1, static_cast<int>(std::lround(h * 800.0 / 480))));
    crop.left = (w - width) / 2, crop.right = crop.left + width;
  } else if (fit == Fit::cover) {
    // Too high for the panel: of 800 x 613 the rows 66 to 545 are kept, 480 in all.
    const int height = std::min(h, std::max(1, static_cast<int>(std::lround(w * 480.0 / 800))));
    crop.top = (h - height) / 2, crop.bottom = crop.top + height;
  }
  e.scaled = true;
  // Filled with the background first, as boxDraw leaves the bars beside a contained picture alone.
  e.canvas = Bitmap(800, 480, background);
  boxDraw(turned, crop, e.canvas, into);
  return e;
}

// Also checks that the bitmap not in use is empty, so a loader that fills both fails even when the
// pixels are right.
void expectLoaded(const LoadedPicture& loaded, const Expected& expected) {
  EXPECT_EQ(loaded.plan.scaled, expected.scaled);
  EXPECT_EQ(loaded.plan.rotated, expected.rotated);
  if (expected.scaled) {
    EXPECT_TRUE(loaded.picture.empty());
    EXPECT_TRUE(samePixels(loaded.canvas, expected.canvas));
  } else {
    EXPECT_TRUE(loaded.canvas.empty());
    EXPECT_TRUE(samePixels(loaded.picture, expected.picture));
  }
}

// ---- Streamed against full size ---------------------------------------------------------------------

struct StreamCase {
  const char* name;
  JpegLayout layout;
  int width, height;
  // The defaults stand for the plain call, stretch with the portrait rule, so most rows of the
  // table give only a layout and a size.
  Fit fit = Fit::stretch;
  int turns = -1;
  std::size_t maxPixels = kMaxPicturePixels;
  bool lowColourDisplay = false;
};

// GoogleTest finds this by its name and prints the case's name in a failure message instead of the
// raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamedMatchesFullSize : public ::testing::TestWithParam<StreamCase> {};

// The full-size path of old: decode it whole, turn a portrait, then stretch the turned copy.
TEST_P(StreamedMatchesFullSize, ByteForByte) {
  const StreamCase& c = GetParam();
  const Bytes jpeg = testing::makeJpeg(c.layout, c.width, c.height);
  JpegOptions jpegOptions;
  // The same options go to both paths below, so a budget that makes the decoder reduce the picture
  // reduces both alike, and the comparison starts from the same decoded size.
  jpegOptions.maxPixels = c.maxPixels;
  jpegOptions.lowColourDisplay = c.lowColourDisplay;
  FitOptions fit;
  fit.fit = c.fit;
  // Left unset for -1, which leaves the choice to the portrait rule; setting 0 would forbid the
  // turn.
  if (c.turns >= 0) fit.quarterTurns = c.turns / 90;

  const LoadedPicture streamed = loadJpeg(jpeg, jpegOptions, fit);
  const Bitmap whole = decodeJpeg(jpeg, jpegOptions);
  // The default fit is compared with the project's own turn and stretch on a whole bitmap, and
  // every other combination with the model above.
  if (c.fit == Fit::stretch && c.turns < 0) {
    Bitmap turned = whole;
    if (whole.height() > whole.width()) RotateClockwise(whole, turned);
    // If the decoded picture fitted the panel at its own size, the streamed canvas would be empty
    // and the case would not test scaling at all.
    ASSERT_TRUE(needsStretch(turned.width(), turned.height()));
    Bitmap canvas(800, 480);
    canvas.stretchDraw(turned, {0, 0, 800, 480});
    EXPECT_TRUE(samePixels(streamed.canvas, canvas));
    EXPECT_EQ(streamed.plan.rotated, whole.height() > whole.width() ? 1 : 0);
  } else {
    expectLoaded(streamed, modelFit(whole, c.fit, c.turns));
  }
  // Every case ends up on the canvas, so no separate picture may be handed back, whichever branch
  // was taken.
  EXPECT_TRUE(streamed.picture.empty());
}

// At 801 x 481 a picture is just one pixel over the panel each way, and its odd sides leave
// incomplete blocks of shared colour at the right and bottom edges in the subsampled layouts. The
// budget case allows one pixel less than the 1,538,561 it holds.
const StreamCase kStreamCases[] = {
    {"Odd420", k420, 801, 481},
    {"Odd422", k422, 801, 481},
    {"Odd444", k444, 801, 481},
    {"OddProgressive", kProgressive420, 801, 481},
    {"OddGray", kGray, 801, 481},
    {"StretchedUpInOneDirection", k420, 1000, 300},
    {"WideAndTwoRowsHigh", k420, 65500, 2},  // libjpeg's largest dimension
    {"PortraitTurnedWhileScaled", k420, 481, 801},
    {"PortraitStretchedUpInOneDirection", k444, 300, 1000},
    {"TallAndTwoColumnsWide", k420, 2, 65500},
    {"GrayPortrait", kGray, 483, 1203},
    {"ReducedScaleOverTheBudget", k420, 1601, 961, Fit::stretch, -1, 1601 * 961 - 1},
    {"LowColourDisplayKeepsTheWholePicture", k420, 801, 481, Fit::stretch, -1, kMaxPicturePixels, true},
    {"ContainPortrait", k420, 601, 1201, Fit::contain},
    {"CoverTurnedHalf", k422, 1203, 501, Fit::cover, 180},
    {"CoverSmallTurnedQuarter", k444, 123, 77, Fit::cover, 270},
    {"ContainSmall", k420, 77, 123, Fit::contain, 0},
    // Drawn 1:1: the rows go straight onto the canvas, those outside a crop nowhere.
    {"ExactlyThePanel", k420, 800, 480},
    {"ExactlyThePanelTurnedHalf", k420, 800, 480, Fit::stretch, 180},
    {"PanelWideContained", k444, 800, 301, Fit::contain},
    {"PanelWideCovered", k420, 800, 613, Fit::cover},
    {"PanelHighCovered", k420, 1003, 480, Fit::cover},
};

// GoogleTest needs test names that are unique and made of letters, digits and underscores, so the
// names in the table have to keep to that.
INSTANTIATE_TEST_SUITE_P(Jpegs, StreamedMatchesFullSize, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Fit and rotation against the model ---------------------------------------------------------------

class FitAndRotation : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(FitAndRotation, EveryFitAndTurnMatchesTheModel) {
  const auto [w, h] = GetParam();
  const Fit fits[] = {Fit::stretch, Fit::contain, Fit::cover};
  const int turns[] = {-1, 0, 90, 180, 270};
  // Neither black nor a grey, so bars that were left unfilled or filled with a default colour show
  // up.
  const Rgb background{12, 34, 56};
  const Bitmap stored = testing::patternBitmap(w, h);
  // Three fits by five turns make 15 combinations for each size, all from the same stored bitmap.
  for (const Fit fit : fits) {
    for (const int turn : turns) {
      SCOPED_TRACE("fit " + std::to_string(int(fit)) + " turn " + std::to_string(turn));
      FitOptions options;
      options.fit = fit;
      options.background = background;
      // For -1 the option stays unset, so the loader itself has to decide by the portrait rule.
      if (turn >= 0) options.quarterTurns = turn / 90;
      expectLoaded(fitDecoded(stored, 0, options), modelFit(stored, fit, turn, background));
    }
  }
}

// The sizes lie on both sides of each decision: 799 x 479 is the largest that stretch leaves at
// its own size, 1 x 3 is enlarged greatly, and 1003 x 301 and its transpose are wide and narrow
// against the panel.
INSTANTIATE_TEST_SUITE_P(OddSizes, FitAndRotation,
                         ::testing::Values(std::pair{13, 7}, std::pair{7, 13}, std::pair{1003, 301},
                                           std::pair{301, 1003}, std::pair{799, 479}, std::pair{1, 3},
                                           std::pair{960, 577},
                                           // Drawn 1:1 under some fit and turn: copied, not filtered.
                                           std::pair{800, 480}, std::pair{800, 613}, std::pair{1003, 480},
                                           std::pair{800, 301}, std::pair{480, 800}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// ---- EXIF orientation -------------------------------------------------------------------------------

struct ExifCase {
  const char* name;
  Bytes app1;
  int uprightAs;  // the tag value the picture must be shown by; 1 for as stored
};

void PrintTo(const ExifCase& c, std::ostream* os) { *os << c.name; }

class ExifOrientation : public ::testing::TestWithParam<ExifCase> {};

TEST_P(ExifOrientation, IsAppliedBeforeThePortraitRule) {
  const ExifCase& c = GetParam();
  // Landscape, portrait, and small enough to be drawn at its own size.
  for (const auto& [w, h] : {std::pair{1003, 601}, {601, 1003}, {301, 203}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bytes jpeg = testing::makeJpeg(k420, w, h, c.app1);
    // Decoding has to leave the tag alone and give the stored pixels, because the model applies
    // the orientation itself; otherwise it would be applied twice.
    const Bitmap stored = decodeJpeg(jpeg);
    // The order shows in the result: 1003 x 601 with tag 6 becomes 601 x 1003 once upright, which
    // is a portrait, so the portrait rule turns it again. The stored picture has then made a half
    // turn. Judged by its stored size, it would have been turned only once.
    expectLoaded(loadJpeg(jpeg, {}, {}), modelFit(uprightByExif(stored, c.uprightAs), Fit::stretch, -1));
    // --no-exif: as stored, the same as a file without the tag.
    FitOptions noExif;
    noExif.useExif = false;
    const LoadedPicture asStored = loadJpeg(jpeg, {}, noExif);
    const LoadedPicture untagged = loadJpeg(testing::makeJpeg(k420, w, h), {}, {});
    // Both bitmaps are compared because the small size fills picture and the larger ones fill
    // canvas; the unused pair is empty on both sides and passes.
    EXPECT_TRUE(samePixels(asStored.canvas, untagged.canvas));
    EXPECT_TRUE(samePixels(asStored.picture, untagged.picture));
  }
}

// For well-formed tags only: the value written into the file is also the one the picture must be
// shown by.
ExifCase tag(const char* name, unsigned value, bool bigEndian = false) {
  return {name, testing::exifWithOrientation(value, bigEndian), static_cast<int>(value)};
}

// Most malformed rows start from tag 6, a quarter turn, and expect 1. If the loader still followed
// the damaged tag, the picture would come out turned and the comparison would fail.
const ExifCase kExifCases[] = {
    tag("Upright", 1),
    tag("MirroredLeftToRight", 2),
    tag("UpsideDown", 3),
    tag("MirroredTopToBottom", 4),
    tag("Transposed", 5),
    tag("TurnedForClockwiseViewing", 6),
    tag("Transverse", 7),
    tag("TurnedForCounterclockwiseViewing", 8, true),
    tag("BigEndianTurn", 6, true),
    // Malformed tags are not trusted: the picture is shown as stored.
    {"ValueZero", testing::exifWithOrientation(0), 1},
    {"ValueNine", testing::exifWithOrientation(9), 1},
    {"ValueAsLong", testing::exifWithOrientation(6, false, 4), 1},
    {"TwoValues", testing::exifWithOrientation(6, false, 3, 2), 1},
    {"CutShort", [] { Bytes b = testing::exifWithOrientation(6); b.resize(b.size() - 9); return b; }(), 1},
    {"DirectoryOutsideTheSegment", [] { Bytes b = testing::exifWithOrientation(6); b[10] = 0xF0; return b; }(), 1},
    {"NotExif", [] { Bytes b = testing::exifWithOrientation(6); b[0] = 'X'; return b; }(), 1},
};

INSTANTIATE_TEST_SUITE_P(Tags, ExifOrientation, ::testing::ValuesIn(kExifCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Boxes of many rows ----------------------------------------------------------------------------

// 255 x 257 is the most a 16-bit sum holds: one row more must not wrap round to black.
struct TallBoxCase {
  const char* name;
  int width, height;
  int turns;
  int boxRows;  // stored rows under each canvas pixel
};

void PrintTo(const TallBoxCase& c, std::ostream* os) { *os << c.name; }

class TallBoxes : public ::testing::TestWithParam<TallBoxCase> {};

TEST_P(TallBoxes, OfWhiteStayWhite) {
  const TallBoxCase& c = GetParam();
  const Rgb white{255, 255, 255};
  FitOptions fit;
  fit.fit = Fit::contain;
  fit.quarterTurns = c.turns / 90;
  // Close to black and clearly not white, so a canvas pixel the picture should cover but does not
  // is noticed.
  fit.background = Rgb{1, 2, 3};
  const LoadedPicture loaded = fitDecoded(Bitmap(c.width, c.height, white), 0, fit);
  ASSERT_TRUE(loaded.plan.scaled);
  // The model says which canvas pixels the picture covers and how many stored rows each averages.
  const Expected expected = modelFit(Bitmap(c.width, c.height, white), Fit::contain, c.turns, fit.background);
  // After a quarter turn the stored rows run along the canvas width, so the boxes are counted
  // across instead of down.
  const bool turned = c.turns % 180 != 0;
  const Rect& into = loaded.plan.into;
  const int boxes = turned ? into.right - into.left : into.bottom - into.top;
  // Makes sure that the case really puts the intended number of rows into each box, with no
  // remainder that would give some boxes one more. 258 * 800 rows over 800 columns are exactly 258
  // each. In the other direction the 4 pixels shrink to a single canvas row or column.
  ASSERT_EQ(c.height / boxes, c.boxRows);
  ASSERT_EQ(c.height % boxes, 0);
  EXPECT_TRUE(samePixels(loaded.canvas, expected.canvas));
}

// 257 rows of 255 sum to 65,535, which still fits 16 bits. 258 rows sum to 65,790, which would
// wrap to 254 and average to about 1 instead of 255. The turned case sends such boxes through the
// other direction.
const TallBoxCase kTallBoxCases[] = {
    {"MostRowsOfNarrowSums", 4, 257 * 480, 0, 257},
    {"OneRowMore", 4, 258 * 480, 0, 258},
    {"OneRowMoreTurned", 4, 258 * 800, 90, 258},
};

INSTANTIATE_TEST_SUITE_P(Sums, TallBoxes, ::testing::ValuesIn(kTallBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Pictures made to cost as much as possible ----------------------------------------------------------

// A 1,080-byte-class RLE8 BMP of 1 x 67,108,864 (or its transpose), all palette index 0 (black)
// except the first `lit` pixels of its bottom row or column, index 1 (white).
Bytes rleBomb(int width, int height, int lit) {
  Bytes rle;
  if (width == 1) {
    // BMP rows are stored from the bottom up when the height is positive, so these first lines are
    // the lowest pixels of the column. Each takes four bytes, as every row needs its own end mark.
    for (int i = 0; i < lit; ++i) rle.insert(rle.end(), {1, 1, 0, 0});  // one white pixel, end of line
  } else {
    // A run holds at most 255 pixels, so 41,943 lit ones take 164 full runs and a last one of 123.
    for (int left = lit; left > 0; left -= 255) rle.insert(rle.end(), {static_cast<std::uint8_t>(std::min(left, 255)), 1});
  }
  // Ends the data right after the lit pixels. The millions that follow are never written out,
  // which keeps the file small, and the test expects them to read as index 0.
  rle.insert(rle.end(), {0, 1});  // end of bitmap
  Bytes bmp;
  const auto put = [&](std::uint32_t v, int bytes) {
    // Writes the lowest byte first, as BMP fields are little-endian.
    for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // File header, info header and a palette of 256 entries of four bytes: 1,078 bytes before the
  // first run.
  const std::uint32_t pixelOffset = 14 + 40 + 256 * 4;
  bmp.insert(bmp.end(), {'B', 'M'});
  put(pixelOffset + static_cast<std::uint32_t>(rle.size()), 4);
  put(0, 4);
  put(pixelOffset, 4);
  put(40, 4);
  put(static_cast<std::uint32_t>(width), 4);
  put(static_cast<std::uint32_t>(height), 4);
  put(1, 2);
  put(8, 2);
  put(1, 4);  // RLE8
  put(static_cast<std::uint32_t>(rle.size()), 4);
  put(0, 4), put(0, 4), put(256, 4), put(0, 4);
  // Each palette entry is blue, green, red and a zero byte. Only index 1 is white, so the lit runs
  // use that index.
  for (int i = 0; i < 256; ++i) put(i == 1 ? 0xFFFFFF : 0, 4);
  bmp.insert(bmp.end(), rle.begin(), rle.end());
  return bmp;
}

class CostBombs : public ::testing::TestWithParam<bool> {};

TEST_P(CostBombs, AOneByGiantRleBmpIsStretchedFromItsRowsAlone) {
  // 67,108,864 / 800 = 83,886.08: the first canvas column averages 83,886 source pixels, half of them white.
  constexpr int kGiant = 67108864;
  // Exactly half of the 83,886 pixels in the first box: the average is 127.5, which rounds up to
  // 128.
  constexpr int kLit = 41943;
  const bool portrait = GetParam();
  testing::TempDir dir;
  const auto path = dir.path("bomb.bmp");
  const Bytes bmp = portrait ? rleBomb(1, kGiant, kLit) : rleBomb(kGiant, 1, kLit);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
  // Shows that the cost lies in the dimensions and not in the file. The portrait is the larger of
  // the two, at 41,943 * 4 + 2 + 1,078 = 168,852 bytes.
  ASSERT_LT(bmp.size(), 200'000u);
  const LoadedPicture loaded = loadPicture(path.string(), PictureKind::bmp, {}, {});
  ASSERT_TRUE(loaded.plan.scaled);
  // The one-pixel-wide column counts as a portrait and is turned; the one-pixel-high row already
  // lies flat.
  EXPECT_EQ(loaded.plan.rotated, portrait ? 1 : 0);
  // Turned clockwise, the bottom of the column is the left end of the row.
  for (int y = 0; y < 480; ++y) {
    // The source is a single row once it lies flat, so all 480 canvas rows must be alike. Stops at
    // the first wrong one.
    ASSERT_EQ(loaded.canvas.pixel(0, y), (Rgb{128, 128, 128})) << y;
    // The second box begins at pixel 83,886, past all the lit ones, so any grey here means that
    // the box borders have shifted.
    ASSERT_EQ(loaded.canvas.pixel(1, y), (Rgb{0, 0, 0})) << y;
    // The far end must stay black; a column turned the wrong way would have its grey here.
    ASSERT_EQ(loaded.canvas.pixel(799, y), (Rgb{0, 0, 0})) << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Bmp, CostBombs, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OneBy67108864" : "67108864ByOne"; });

}  // namespace
}  // namespace usbpanel
