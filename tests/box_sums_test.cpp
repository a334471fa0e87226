// SPDX-License-Identifier: MIT
// The box filter's two sums: down the columns, each vector variant against the plain loop; across a
// box, the three channels in one word exactly up to the most samples a 16-bit lane holds.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "picture/box_scaler.h"
#include "picture/row_sums.h"

namespace usbpanel {
namespace {

// Column sums and whole box scaling are each compared with simple arithmetic. For the columns, the
// listed variants and the run-time choice get the same rows and starting sums as addRowSumsPlain
// and must end with identical arrays; the plain loop, being the reference, is itself checked
// against sums worked out by hand. For the boxes, scaleInto shrinks a source to a small canvas,
// and the test recomputes the means in 64-bit integers.
std::vector<RowSummerVariant> allSummers() {
  std::vector<RowSummerVariant> summers = rowSummerVariants();
  summers.push_back({"run-time choice", &addRowSums});
  return summers;
}

// Lengths about every vector width (and none), rows of random bytes and of 255 on sums near the top.
TEST(ColumnSums, EveryVariantAddsAsThePlainLoopAndWritesNothingPastTheEnd) {
  // A fixed seed repeats the same data on each run, so a failure can be reproduced.
  std::mt19937 random(11);
  const std::size_t lengths[] = {0, 1, 7, 15, 16, 17, 31, 32, 33, 63, 65, 255, 257, 1001, 18003};
  constexpr std::uint16_t kGuard = 0xA5A5;
  for (const RowSummerVariant& summer : allSummers()) {
    for (const std::size_t n : lengths) {
      for (int count = 1; count <= kMostRowsSummed; ++count) {
        for (const bool first : {true, false}) {
          for (const bool bright : {false, true}) {
            SCOPED_TRACE(summer.name + ", " + std::to_string(n) + " samples, " + std::to_string(count) + " rows" +
                         (first ? ", first" : "") + (bright ? ", of 255" : ""));
            // One spare byte per row keeps the vectors non-empty even when n is 0.
            std::vector<std::vector<std::uint8_t>> rows(kMostRowsSummed, std::vector<std::uint8_t>(n + 1));
            std::array<const std::uint8_t*, kMostRowsSummed> pointers{};
            for (int k = 0; k < kMostRowsSummed; ++k) {
              for (std::uint8_t& v : rows[k]) v = bright ? 255 : static_cast<std::uint8_t>(random());
              pointers[k] = rows[k].data();
            }
            // The last element stays at the guard value; a summer that writes past n samples
            // changes it.
            std::vector<std::uint16_t> before(n + 1, kGuard);
            for (std::size_t i = 0; i < n; ++i) {
              // With all rows of 255 added, this start reaches exactly 0xFFFF, the highest sum
              // that does not wrap.
              before[i] = bright ? static_cast<std::uint16_t>(0xFFFF - 255 * kMostRowsSummed)
                                 : static_cast<std::uint16_t>(random() % 60000);
            }
            std::vector<std::uint16_t> expected = before;
            addRowSumsPlain(expected.data(), n, pointers.data(), count, first);
            std::vector<std::uint16_t> got = before;
            summer.add(got.data(), n, pointers.data(), count, first);
            ASSERT_EQ(got[n], kGuard);
            ASSERT_EQ(got, expected);
          }
        }
      }
    }
  }
}

TEST(ColumnSums, ThePlainLoopAddsEachRowOnce) {
  const std::vector<std::uint8_t> a = {1, 2, 255}, b = {10, 20, 255}, c = {100, 200, 255};
  const std::array<const std::uint8_t*, 3> rows = {a.data(), b.data(), c.data()};
  std::vector<std::uint16_t> sums = {1000, 1000, 1000};
  addRowSumsPlain(sums.data(), 3, rows.data(), 3, false);
  EXPECT_EQ(sums, (std::vector<std::uint16_t>{1111, 1222, 1765}));
  addRowSumsPlain(sums.data(), 3, rows.data(), 2, true);
  // With first set the old sums are replaced, not added to, and a count of 2 leaves the third row
  // out: 1 + 10 = 11, where the call before gave 1000 + 1 + 10 + 100 = 1111.
  EXPECT_EQ(sums, (std::vector<std::uint16_t>{11, 22, 510}));
}

// Boxes of columns x rows stored pixels, each canvas pixel the rounded mean of its box.
struct BoxCase {
  const char* name;
  int columns, rows;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class BoxSums : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxSums, GiveEachBoxsRoundedMean) {
  const BoxCase& c = GetParam();
  constexpr int kAcross = 5, kDown = 3;
  // The seed comes from the box's shape, 7009 for 7 x 9, so a case keeps its data whichever others
  // run.
  std::mt19937 random(static_cast<unsigned>(c.columns * 1000 + c.rows));
  // White gives the largest sums a box can have, so a lane that overflows shows; random colours
  // show channels or pixels mixed up.
  for (const bool white : {true, false}) {
    SCOPED_TRACE(white ? "white" : "random");
    Bitmap source(c.columns * kAcross, c.rows * kDown);
    for (int y = 0; y < source.height(); ++y) {
      for (int x = 0; x < source.width(); ++x) {
        const auto bits = random();
        source.row(y)[x] = white ? Rgb{255, 255, 255}
                                 : Rgb{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                       static_cast<std::uint8_t>(bits >> 16)};
      }
    }
    // The canvas starts in a colour that is not white, so a pixel left unwritten fails the white
    // pass.
    Bitmap target(kAcross, kDown, Rgb{1, 2, 3});
    // The source is an exact multiple of the canvas, so box edges fall between stored pixels and
    // none is shared by two boxes.
    scaleInto(source, kUpright, target, {0, 0, kAcross, kDown});
    const std::uint64_t count = std::uint64_t(c.columns) * std::uint64_t(c.rows);
    for (int ty = 0; ty < kDown; ++ty) {
      for (int tx = 0; tx < kAcross; ++tx) {
        std::array<std::uint64_t, 3> sum{};
        for (int y = ty * c.rows; y < (ty + 1) * c.rows; ++y) {
          for (int x = tx * c.columns; x < (tx + 1) * c.columns; ++x) {
            const Rgb p = source.row(y)[x];
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
          }
        }
        const Rgb got = target.row(ty)[tx];
        const std::array<int, 3> channels = {got.r, got.g, got.b};
        for (int k = 0; k < 3; ++k) {
          // Adding half the count before dividing rounds to nearest, halves upward: a sum of 510
          // over 4 samples gives 512 / 4 = 128.
          EXPECT_EQ(channels[k], static_cast<int>((sum[k] + count / 2) / count))
              << "pixel " << tx << ", " << ty << ", channel " << k;
        }
      }
    }
  }
}

// The limit is 257 samples, as 257 x 255 = 65535 just fits 16 bits; 2 x 129 and 3 x 86 make 258,
// whose 65790 does not.
const BoxCase kBoxCases[] = {
    {"TwoByTwo", 2, 2},
    {"SevenByNine", 7, 9},
    {"MostSamplesInALane", 257, 1},  // one stored row: its own bytes are summed
    {"MostSamplesInALaneOverRows", 1, 257},
    {"OneSampleMoreOverRows", 2, 129},
    {"NearTheMostUneven", 3, 85},
    {"OneSampleMoreUneven", 3, 86},
    {"JustBelowTheLaneOverRows", 16, 16},
    {"SeventeenBySixteen", 17, 16},
    // Each width the word sums' loop is unrolled for that no case above has.
    {"FourByThree", 4, 3},
    {"FiveBySix", 5, 6},
    {"SixByFive", 6, 5},
    {"EightByEight", 8, 8},
    {"NineByTwo", 9, 2},
};

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Boxes, BoxSums, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbpanel
