// SPDX-License-Identifier: MIT
// The test patterns, word by word as the panel gets them, against a model of each written here.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>

#include "picture/frame_encoder.h"
#include "picture/test_patterns.h"

namespace usbpanel {
namespace {

using WordAt = std::function<std::uint16_t(int x, int y)>;

constexpr std::uint16_t word(unsigned blue, unsigned green, unsigned red) {
  return static_cast<std::uint16_t>(blue << 11 | green << 5 | red);
}
constexpr std::uint16_t kWhite = 0xFFFF;

// The colour whose top bits are the word's, with the low bits filled from the top ones: what the
// panel shows for the word, as a picture would hold it.
Rgb widened(std::uint16_t w) {
  const unsigned r = w & 0x1F, g = (w >> 5) & 0x3F, b = w >> 11;
  return {static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
          static_cast<std::uint8_t>(b << 3 | b >> 2)};
}

struct PatternCase {
  const char* name;
  WordAt expected;
};

const PatternCase kCases[] = {
    {"bars",
     [](int x, int) {
       // White, yellow, cyan, green, magenta, red, blue, black; 100 columns each.
       constexpr std::array<std::uint16_t, 8> bars = {kWhite,           word(0, 63, 31), word(31, 63, 0),
                                                      word(0, 63, 0),   word(31, 0, 31), word(0, 0, 31),
                                                      word(31, 0, 0),   0};
       return bars[static_cast<std::size_t>(x / 100)];
     }},
    {"ramp",
     [](int x, int y) {
       // Red, green, blue and grey bands of 120 rows; step x / 25 of 32, both ends at black and full.
       const unsigned step = static_cast<unsigned>(x / 25);
       const unsigned green = step < 16 ? 2 * step : 2 * step + 1;
       switch (y / 120) {
         case 0: return word(0, 0, step);
         case 1: return word(0, green, 0);
         case 2: return word(step, 0, 0);
         default: return word(step, green, step);
       }
     }},
    {"checker", [](int x, int y) { return (x + y) % 2 == 0 ? kWhite : std::uint16_t{0}; }},
    {"grid",
     [](int x, int y) {
       const bool line = x % 10 == 0 || y % 10 == 0 || x == 799 || y == 479;
       return line ? kWhite : std::uint16_t{0};
     }},
    {"red", [](int, int) { return word(0, 0, 31); }},
    {"green", [](int, int) { return word(0, 63, 0); }},
    {"blue", [](int, int) { return word(31, 0, 0); }},
    {"white", [](int, int) { return kWhite; }},
    {"black", [](int, int) { return std::uint16_t{0}; }},
};

TEST(TestPatternsTest, EveryWordIsTheModelsAndNothingIsLostToTheEncoding) {
  for (const PatternCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bitmap> pattern = testPattern(c.name);
    ASSERT_TRUE(pattern);
    ASSERT_EQ(pattern->width(), 800);
    ASSERT_EQ(pattern->height(), 480);
    int wrong = 0;
    for (int y = 0; y < 480 && wrong < 5; ++y) {
      for (int x = 0; x < 800 && wrong < 5; ++x) {
        const std::uint16_t w = encodePixel(pattern->pixel(x, y));
        if (w != c.expected(x, y) || pattern->pixel(x, y) != widened(w)) {
          ADD_FAILURE() << "at " << x << "," << y << ": word " << std::hex << w << ", model " << c.expected(x, y);
          ++wrong;
        }
      }
    }
  }
}

TEST(TestPatternsTest, TheRampHasThirtyTwoDistinctStepsPerChannel) {
  const Bitmap ramp = *testPattern("ramp");
  for (int band = 0; band < 4; ++band) {
    std::set<std::uint16_t> steps;
    for (int x = 0; x < 800; ++x) steps.insert(encodePixel(ramp.pixel(x, band * 120 + 60)));
    EXPECT_EQ(steps.size(), 32u) << band;
  }
}

TEST(TestPatternsTest, NamesAreTheListedOnesAndNoOther) {
  std::vector<std::string_view> names(testPatternNames().begin(), testPatternNames().end());
  std::vector<std::string_view> modelled;
  for (const PatternCase& c : kCases) modelled.push_back(c.name);
  EXPECT_EQ(names, modelled);
  for (const char* name : {"", "Bars", "bars ", "grey", "ramp2"}) EXPECT_FALSE(testPattern(name)) << name;
}

}  // namespace
}  // namespace usbpanel
