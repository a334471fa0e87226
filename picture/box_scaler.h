// SPDX-License-Identifier: MIT
#pragma once
// The scaled draw, fed one stored row at a time: a picture is turned (Orientation), the part of it
// inside a crop is scaled into a rectangle of a bitmap, and the full-size picture never has to exist.
//
// Shrinking averages every source pixel whose area falls in the target pixel (a box filter);
// enlarging repeats the nearest source pixel. The sums run in both directions before the one
// rounding, so the result does not depend on the order in which the pixels arrive.

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/rgb.h"
#include "picture/bitmap.h"
#include "picture/orientation.h"

namespace usbpanel {

class BoxScaler {
 public:
  // The stored picture is width x height, at most the picture budget, and each target pixel's box
  // spans fewer than 16,843,009 stored rows (so 32-bit sums hold; any target at least 4 pixels
  // along the stored rows' axis ensures it). `crop` is a rectangle of the oriented picture (all of it
  // unless cropped), drawn scaled into `into` of `target`, cut off at target's edges. `target`
  // must outlive the scaler.
  BoxScaler(int width, int height, Orientation orientation, Rect crop, Bitmap& target, Rect into);

  // The next `count` stored rows, from the top, `width` pixels each. Sums are added this many rows
  // at a pass, so rows handed over in such groups cost the least.
  static constexpr int kRowsPerPass = 4;
  void addRows(const Rgb* const* rows, int count);

  // A group of consecutive stored indices along one axis that feeds the same target indices.
  struct Group {
    int storedBegin;
    int storedEnd;
    int targetBegin;  // in target coordinates, already cut off at the target's edges
    int targetEnd;
  };

 private:
  const std::vector<std::uint64_t>& reciprocalsFor(std::uint32_t rows);
  void groupDone();
  void flushTile();
  Rgb* tileColumn(int a);  // target column a's pixels in the tile, kTileColumns apart
  // Where each box gives one target pixel (a shrink both ways), its colour goes straight there:
  // the row (or tile column) to write, `step` apart; nullptr when the colours are spread instead.
  Rgb* directOutput(const Group& rowGroup, std::size_t& step);
  template <typename Sample>
  void emit(const Sample* samples, std::uint32_t rows, const Group& rowGroup);
  // The same for boxes whose three sums fit a 64-bit word.
  void emitWords(const std::uint16_t* sums, std::uint32_t rows, const Group& rowGroup);
  template <int Narrowest>
  void emitWordsOf(const std::uint16_t* sums, std::uint32_t rows, const Group& rowGroup);
  // Each box's colour in colours_ onto every target pixel it covers.
  void spread(const Group& rowGroup);

  bool transpose_;
  Bitmap& target_;
  std::vector<Group> rowGroups_;     // along the stored rows, in stored order
  std::vector<Group> columnGroups_;  // along a stored row, in stored order
  // Per stored column and channel, over the rows of one group: one of the two is used.
  std::vector<std::uint16_t> narrowSums_;
  std::vector<std::uint32_t> wideSums_;
  // Per column group, for dividing its box's sums at a given number of rows.
  struct Reciprocals {
    std::uint32_t rows = 0;
    std::vector<std::uint64_t> values;
  };
  std::array<Reciprocals, 2> reciprocals_;
  std::size_t nextReciprocals_ = 0;
  std::vector<Rgb> colours_;  // of one emitted row group, per column group
  int narrowest_ = 0;
  bool wordSums_ = false;
  bool oneTargetPerColumnGroup_ = false;  // every box's 16-bit sums add up within 16 bits
  // When transposed: a few target columns, stored row by row, copied out when full and at the end.
  std::vector<Rgb> tile_;
  int tileRowsBegin_ = 0;
  int tileRowsEnd_ = 0;
  int tileBlock_ = -1;  // which group of columns the tile holds, -1 when none
  int tileFirst_ = std::numeric_limits<int>::max();
  int tileLast_ = -1;  // the fewest stored columns of any column group
  std::size_t nextGroup_ = 0;
  int nextRow_ = 0;
};

// Every row of `source`, from the top.
void addAllRows(const Bitmap& source, BoxScaler& scaler);

// Draws the whole of `source`, oriented, scaled into `into` of `target`.
void scaleInto(const Bitmap& source, Orientation orientation, Bitmap& target, Rect into);

}  // namespace usbpanel
