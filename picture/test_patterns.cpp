// SPDX-License-Identifier: MIT
#include "picture/test_patterns.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/panel_geometry.h"

namespace usbpanel {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// A 5-bit level widened to 8 bits by repeating its top bits, so that dropping the low bits gives it back.
constexpr std::uint8_t widen5(int level) { return static_cast<std::uint8_t>((level << 3) | (level >> 2)); }
constexpr std::uint8_t widen6(int level) { return static_cast<std::uint8_t>((level << 2) | (level >> 4)); }

Bitmap bars() {
  // The usual order: falling luminance.
  constexpr std::array<Rgb, 8> colours = {{{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                           {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}};
  constexpr int width = kPanelWidth / static_cast<int>(colours.size());
  Bitmap picture(kPanelWidth, kPanelHeight);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const int left = static_cast<int>(i) * width;
    picture.fill({left, 0, left + width, kPanelHeight}, colours[i]);
  }
  return picture;
}

// Four bands from the top, red, green, blue and grey, each 32 steps from black to full: step i is
// level i of the 5-bit channels and level 2i + i / 16 of the 6-bit green, so both ends are exact.
Bitmap ramp() {
  constexpr int steps = 32;
  constexpr int stepWidth = kPanelWidth / steps;
  constexpr int bandHeight = kPanelHeight / 4;
  Bitmap picture(kPanelWidth, kPanelHeight);
  for (int i = 0; i < steps; ++i) {
    const std::uint8_t five = widen5(i);
    const std::uint8_t six = widen6((i << 1) | (i >> 4));
    const std::array<Rgb, 4> colours = {{{five, 0, 0}, {0, six, 0}, {0, 0, five}, {five, six, five}}};
    for (int band = 0; band < 4; ++band) {
      picture.fill({i * stepWidth, band * bandHeight, (i + 1) * stepWidth, (band + 1) * bandHeight},
                   colours[static_cast<std::size_t>(band)]);
    }
  }
  return picture;
}

Bitmap checker() {
  Bitmap picture(kPanelWidth, kPanelHeight);
  for (int y = 0; y < kPanelHeight; ++y) {
    for (int x = 0; x < kPanelWidth; ++x) picture.setPixel(x, y, (x + y) % 2 == 0 ? kWhite : kBlack);
  }
  return picture;
}

// White lines on black every 10 pixels from the top-left corner, and the last column and row as
// well, so that all four edges show.
Bitmap grid() {
  constexpr int spacing = 10;
  Bitmap picture(kPanelWidth, kPanelHeight, kBlack);
  for (int x = 0; x < kPanelWidth; x += spacing) picture.fill({x, 0, x + 1, kPanelHeight}, kWhite);
  for (int y = 0; y < kPanelHeight; y += spacing) picture.fill({0, y, kPanelWidth, y + 1}, kWhite);
  picture.fill({kPanelWidth - 1, 0, kPanelWidth, kPanelHeight}, kWhite);
  picture.fill({0, kPanelHeight - 1, kPanelWidth, kPanelHeight}, kWhite);
  return picture;
}

struct NamedSolid {
  std::string_view name;
  Rgb colour;
};
constexpr std::array<NamedSolid, 5> kSolids = {{{"red", {255, 0, 0}},
                                                {"green", {0, 255, 0}},
                                                {"blue", {0, 0, 255}},
                                                {"white", kWhite},
                                                {"black", kBlack}}};

constexpr std::array<std::string_view, 9> kNames = {"bars", "ramp", "checker", "grid", "red",
                                                    "green", "blue", "white", "black"};

}  // namespace

std::span<const std::string_view> testPatternNames() { return kNames; }

std::optional<Bitmap> testPattern(std::string_view name) {
  if (name == "bars") return bars();
  if (name == "ramp") return ramp();
  if (name == "checker") return checker();
  if (name == "grid") return grid();
  const auto solid = std::find_if(kSolids.begin(), kSolids.end(), [name](const NamedSolid& s) { return s.name == name; });
  if (solid != kSolids.end()) return Bitmap(kPanelWidth, kPanelHeight, solid->colour);
  return std::nullopt;
}

}  // namespace usbpanel
