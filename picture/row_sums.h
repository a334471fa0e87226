// SPDX-License-Identifier: MIT
#pragma once
// The box filter's sums down the stored columns: a few rows of 8-bit samples added into 16-bit sums.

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

struct RowSummerVariant {
  std::string name;
  RowSummer add;
};

// The Highway target (one HWY_* bit) whose code addRowSums runs.
std::int64_t chosenRowSumsTarget();

// The code of every built target this CPU runs.
std::vector<RowSummerVariant> rowSummerVariants();

}  // namespace usbpanel
