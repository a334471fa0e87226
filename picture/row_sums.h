// SPDX-License-Identifier: MIT
#pragma once
// The box filter's 16-bit sums: down the stored columns, a few rows of 8-bit samples added at a
// time; then along a row of those sums, over a window of neighbouring pixels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace usbpanel {

// The most rows added at one call.
inline constexpr int kMostRowsSummed = 4;

// Adds sample i of each of rows[0 .. count - 1] (count 1..kMostRowsSummed) into sums[i], i < n, or
// when `first` stores them instead of adding. The caller keeps every sum below 2^16.
using RowSummer = void (*)(std::uint16_t* sums, std::size_t n, const std::uint8_t* const* rows, int count,
                           bool first);

// With the widest vector code this CPU runs.
void addRowSums(std::uint16_t* sums, std::size_t n, const std::uint8_t* const* rows, int count, bool first);

// One sample at a time: the tail of the vector code, and the reference every variant must equal.
void addRowSumsPlain(std::uint16_t* sums, std::size_t n, const std::uint8_t* const* rows, int count, bool first);

// A pixel's three sums lie side by side.
inline constexpr std::size_t kLanesPerPixel = 3;

// windows[j] = the sum of sums[j + kLanesPerPixel * k] for k < width, j < count: from every lane,
// the sums of `width` (>= 1) neighbouring pixels. Reads sums[0, count + 3 * (width - 1)); `scratch`
// has room for as many. The caller keeps every window below 2^16.
using WindowSummer = void (*)(const std::uint16_t* sums, std::size_t count, int width, std::uint16_t* windows,
                              std::uint16_t* scratch);

// With the widest vector code this CPU runs: windows of 2, 4, 8... pixels, each from two of the
// one below, added up along the bits of `width`.
void sumWindows(const std::uint16_t* sums, std::size_t count, int width, std::uint16_t* windows,
                std::uint16_t* scratch);

// One window at a time, a pixel at a time: the reference every variant must equal.
void sumWindowsPlain(const std::uint16_t* sums, std::size_t count, int width, std::uint16_t* windows,
                     std::uint16_t* scratch);

struct RowSummerVariant {
  std::string name;
  RowSummer add;
  WindowSummer windows;
};

// The Highway target (one HWY_* bit) whose code addRowSums and sumWindows run.
std::int64_t chosenRowSumsTarget();

// The code of every built target this CPU runs.
std::vector<RowSummerVariant> rowSummerVariants();

}  // namespace usbpanel
