// SPDX-License-Identifier: MIT
#include "picture/box_scaler.h"

#include "picture/row_sums.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

namespace usbpanel {

namespace {

constexpr int kMostRowsInNarrowSums = 0xFFFF / 0xFF;
// The most samples a box may add for its sums to be taken in one 64-bit word, below.
constexpr int kMostSamplesInALane = 0xFFFF / 0xFF;
constexpr int kTileColumns = 16;

// One axis of the scale: `storedLength` stored pixels, of which the oriented range
// [cropBegin, cropEnd) is drawn over target indices [targetOffset, targetOffset + targetLength),
// of which only [0, targetLimit) exist. `mirrored`: oriented index = storedLength - 1 - stored.
std::vector<BoxScaler::Group> groupsFor(int storedLength, bool mirrored, int cropBegin, int cropEnd, int targetOffset,
                                        int targetLength, int targetLimit) {
  std::vector<BoxScaler::Group> groups;
  const auto s = static_cast<std::int64_t>(cropEnd - cropBegin);
  const auto t = static_cast<std::int64_t>(targetLength);
  if (s <= 0 || t <= 0) return groups;
  for (std::int64_t i = 0; i < t;) {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t next = i + 1;
    if (s >= t) {
      begin = i * s / t;
      end = (i + 1) * s / t;
    } else {
      // Every target index whose nearest source pixel is the same one takes it together.
      begin = (2 * i + 1) * s / (2 * t);
      end = begin + 1;
      while (next < t && (2 * next + 1) * s / (2 * t) == begin) ++next;
    }
    const int first = std::max<int>(0, targetOffset + static_cast<int>(i));
    const int last = std::min<int>(targetLimit, targetOffset + static_cast<int>(next));
    if (first < last) {
      int storedBegin = cropBegin + static_cast<int>(begin);
      int storedEnd = cropBegin + static_cast<int>(end);
      if (mirrored) {
        const int mirroredBegin = storedLength - storedEnd;
        storedEnd = storedLength - storedBegin;
        storedBegin = mirroredBegin;
      }
      groups.push_back({storedBegin, storedEnd, first, last});
    }
    i = next;
  }
  if (mirrored) std::reverse(groups.begin(), groups.end());
  return groups;
}

constexpr int kRowsPerPass = BoxScaler::kRowsPerPass;
static_assert(kRowsPerPass <= kMostRowsSummed);

__extension__ typedef unsigned __int128 Wide;

// For dividing by a box's pixel count as a multiply. A box of fewer than 4096 pixels takes
// m = ceil(2^32 / count) and one 64-bit product: n * m >> 32 is exact for every rounded sum n of its
// 8-bit samples, as n < 256 * count keeps n * count below 2^32. Larger boxes (up to 2^26 pixels, the
// picture budget) take a 64-bit reciprocal and a 128-bit product, exact for every dividend below
// 2^64 / count.
constexpr std::uint64_t kSmallBox = 4096;
static_assert(kMostSamplesInALane < kSmallBox, "a box of word sums is divided by a 64-bit product");

std::uint64_t reciprocal(std::uint64_t count) {
  if (count < kSmallBox) return ((std::uint64_t{1} << 32) + count - 1) / count;
  return ~std::uint64_t{0} / count + 1;
}

// `rounded`: the sum of a box of fewer than kSmallBox pixels plus half its count.
std::uint8_t smallAverage(std::uint64_t rounded, std::uint64_t reciprocal) {
  return static_cast<std::uint8_t>((rounded * reciprocal) >> 32);
}

std::uint8_t average(std::uint64_t sum, std::uint64_t count, std::uint64_t reciprocal) {
  const std::uint64_t n = sum + count / 2;
  if (count < kSmallBox) return smallAverage(n, reciprocal);
  return static_cast<std::uint8_t>((static_cast<Wide>(n) * reciprocal) >> 64);
}

template <typename Sum, int K>
void addRowsInto(Sum* out, std::size_t n, const std::uint8_t* const* in, bool first) {
  const std::uint8_t* a = in[0];
  const std::uint8_t* b = in[K > 1 ? 1 : 0];
  const std::uint8_t* c = in[K > 2 ? 2 : 0];
  const std::uint8_t* d = in[K > 3 ? 3 : 0];
  for (std::size_t i = 0; i < n; ++i) {
    Sum v = a[i];
    if constexpr (K > 1) v = static_cast<Sum>(v + b[i]);
    if constexpr (K > 2) v = static_cast<Sum>(v + c[i]);
    if constexpr (K > 3) v = static_cast<Sum>(v + d[i]);
    out[i] = first ? v : static_cast<Sum>(out[i] + v);
  }
}

// The first rows of a group are stored rather than added, so the sums are never cleared.
template <typename Sum>
void accumulate(std::vector<Sum>& sums, const std::uint8_t* const* rows, int count, bool first) {
  Sum* out = sums.data();
  const std::size_t n = sums.size();
  switch (count) {
    case 1:
      first ? addRowsInto<Sum, 1>(out, n, rows, true) : addRowsInto<Sum, 1>(out, n, rows, false);
      break;
    case 2:
      first ? addRowsInto<Sum, 2>(out, n, rows, true) : addRowsInto<Sum, 2>(out, n, rows, false);
      break;
    case 3:
      first ? addRowsInto<Sum, 3>(out, n, rows, true) : addRowsInto<Sum, 3>(out, n, rows, false);
      break;
    default:
      first ? addRowsInto<Sum, 4>(out, n, rows, true) : addRowsInto<Sum, 4>(out, n, rows, false);
      break;
  }
}

// A pixel's three 16-bit column sums side by side in a 64-bit word, in the order they are stored,
// with a fourth lane (the next pixel's red): a box's pixels are then added three channels at an
// add, no lane carrying into the next while a box adds at most kMostSamplesInALane samples. On a
// little-endian CPU the fourth lane is the word's top, whose carries leave the word, so lane()
// drops it once at the end; elsewhere it is cleared at every pixel.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr std::uint64_t kLanesToAdd = kLittleEndian ? ~std::uint64_t{0} : 0xFFFF'FFFF'FFFF'0000ULL;

std::uint64_t pixelLanes(const std::uint16_t* sums) {
  std::uint64_t word = 0;
  std::memcpy(&word, sums, sizeof word);
  return word & kLanesToAdd;
}

std::uint64_t lane(std::uint64_t word, int channel) {
  return (word >> (kLittleEndian ? 16 * channel : 48 - 16 * channel)) & 0xFFFF;
}

}  // namespace

BoxScaler::BoxScaler(int width, int height, Orientation orientation, Rect crop, Bitmap& target, Rect into)
    : transpose_(orientation.transpose), target_(target) {
  const int intoWidth = into.right - into.left;
  const int intoHeight = into.bottom - into.top;
  // The oriented picture's columns come from stored rows when transposed, else from stored columns.
  const int orientedWidth = transpose_ ? height : width;
  const int orientedHeight = transpose_ ? width : height;
  crop.left = std::clamp(crop.left, 0, orientedWidth);
  crop.right = std::clamp(crop.right, crop.left, orientedWidth);
  crop.top = std::clamp(crop.top, 0, orientedHeight);
  crop.bottom = std::clamp(crop.bottom, crop.top, orientedHeight);
  std::vector<Group> across = groupsFor(orientedWidth, orientation.mirrorColumns, crop.left, crop.right, into.left,
                                        intoWidth, target.width());
  std::vector<Group> down = groupsFor(orientedHeight, orientation.mirrorRows, crop.top, crop.bottom, into.top,
                                      intoHeight, target.height());
  rowGroups_ = transpose_ ? std::move(across) : std::move(down);
  columnGroups_ = transpose_ ? std::move(down) : std::move(across);
  colours_.resize(columnGroups_.size());
  // Sized here, so that scaling rows allocates nothing (it may run on a thread of its own).
  for (Reciprocals& r : reciprocals_) r.values.resize(columnGroups_.size());
  if (transpose_ && !columnGroups_.empty()) {
    // Target columns are gathered in a tile a few columns wide and copied out row by row, since
    // writing down a column of the canvas for every box stalls on each store.
    tileRowsBegin_ = std::min(columnGroups_.front().targetBegin, columnGroups_.back().targetBegin);
    tileRowsEnd_ = std::max(columnGroups_.front().targetEnd, columnGroups_.back().targetEnd);
    tile_.resize(static_cast<std::size_t>(kTileColumns) * static_cast<std::size_t>(target.height()));
  }
  narrowest_ = columnGroups_.empty() ? 0 : columnGroups_.front().storedEnd - columnGroups_.front().storedBegin;
  int widest = 0;
  oneTargetPerColumnGroup_ = true;
  for (const Group& g : columnGroups_) {
    oneTargetPerColumnGroup_ = oneTargetPerColumnGroup_ && g.targetEnd - g.targetBegin == 1;
    narrowest_ = std::min(narrowest_, g.storedEnd - g.storedBegin);
    widest = std::max(widest, g.storedEnd - g.storedBegin);
  }
  int mostRows = 0;
  for (const Group& g : rowGroups_) mostRows = std::max(mostRows, g.storedEnd - g.storedBegin);
  if (mostRows > 1 && !columnGroups_.empty()) {
    // Only the stored columns that some target pixel reads; 16-bit sums where they cannot overflow,
    // as half the memory to stream through.
    const auto used = static_cast<std::size_t>(columnGroups_.back().storedEnd) * 3;
    wordSums_ = static_cast<std::int64_t>(mostRows) * widest <= kMostSamplesInALane;
    if (mostRows <= kMostRowsInNarrowSums) {
      narrowSums_.resize(used + 1);  // one more, never written, for the last pixel's 64-bit read
    } else {
      wideSums_.resize(used);
    }
  }
}

void BoxScaler::addRows(const Rgb* const* rows, int count) {
  for (int i = 0; i < count;) {
    if (nextGroup_ >= rowGroups_.size()) break;
    const Group& group = rowGroups_[nextGroup_];
    if (nextRow_ < group.storedBegin) {  // rows no target pixel takes
      const int skipped = std::min(count - i, group.storedBegin - nextRow_);
      i += skipped;
      nextRow_ += skipped;
      continue;
    }
    const int groupRows = group.storedEnd - group.storedBegin;
    if (groupRows == 1) {
      emit(reinterpret_cast<const std::uint8_t*>(rows[i]), 1, group);
      ++i;
      ++nextRow_;
      groupDone();
      continue;
    }
    const int taken = std::min({count - i, group.storedEnd - nextRow_, kRowsPerPass});
    std::array<const std::uint8_t*, kRowsPerPass> samples{};
    for (int k = 0; k < taken; ++k) samples[k] = reinterpret_cast<const std::uint8_t*>(rows[i + k]);
    const bool first = nextRow_ == group.storedBegin;
    if (narrowSums_.empty()) {
      accumulate(wideSums_, samples.data(), taken, first);
    } else {
      addRowSums(narrowSums_.data(), narrowSums_.size() - 1, samples.data(), taken, first);
    }
    i += taken;
    nextRow_ += taken;
    if (nextRow_ < group.storedEnd) continue;
    if (narrowSums_.empty()) {
      emit(wideSums_.data(), static_cast<std::uint32_t>(groupRows), group);
    } else if (wordSums_) {
      emitWords(narrowSums_.data(), static_cast<std::uint32_t>(groupRows), group);
    } else {
      emit(narrowSums_.data(), static_cast<std::uint32_t>(groupRows), group);
    }
    groupDone();
  }
}

void BoxScaler::groupDone() {
  ++nextGroup_;
  if (nextGroup_ == rowGroups_.size()) flushTile();
}

void BoxScaler::flushTile() {
  if (tileBlock_ < 0) return;
  const auto count = static_cast<std::size_t>(tileLast_ - tileFirst_ + 1);
  for (int c = tileRowsBegin_; c < tileRowsEnd_; ++c) {
    std::copy_n(tile_.data() + static_cast<std::size_t>(c) * kTileColumns + tileFirst_ % kTileColumns, count,
                target_.row(c) + tileFirst_);
  }
  tileBlock_ = -1;
  tileFirst_ = std::numeric_limits<int>::max();
  tileLast_ = -1;
}

const std::vector<std::uint64_t>& BoxScaler::reciprocalsFor(std::uint32_t rows) {
  for (Reciprocals& r : reciprocals_) {
    if (r.rows == rows) return r.values;
  }
  // A shrink gives at most two row counts, an enlargement one.
  Reciprocals& slot = reciprocals_[nextReciprocals_];
  nextReciprocals_ = (nextReciprocals_ + 1) % reciprocals_.size();
  slot.rows = rows;
  for (std::size_t i = 0; i < columnGroups_.size(); ++i) {
    const Group& g = columnGroups_[i];
    slot.values[i] = reciprocal(std::uint64_t{rows} * static_cast<std::uint64_t>(g.storedEnd - g.storedBegin));
  }
  return slot.values;
}

Rgb* BoxScaler::tileColumn(int a) {
  if (a / kTileColumns != tileBlock_) flushTile();
  tileBlock_ = a / kTileColumns;
  tileFirst_ = std::min(tileFirst_, a);
  tileLast_ = std::max(tileLast_, a);
  return tile_.data() + a % kTileColumns;
}

Rgb* BoxScaler::directOutput(const Group& rowGroup, std::size_t& step) {
  step = transpose_ ? kTileColumns : 1;
  if (!oneTargetPerColumnGroup_ || rowGroup.targetEnd - rowGroup.targetBegin != 1) return nullptr;
  return transpose_ ? tileColumn(rowGroup.targetBegin) : target_.row(rowGroup.targetBegin);
}

template <typename Sample>
void BoxScaler::emit(const Sample* samples, std::uint32_t rows, const Group& rowGroup) {
  const std::vector<std::uint64_t>& reciprocals = reciprocalsFor(rows);
  std::size_t step = 1;
  Rgb* direct = directOutput(rowGroup, step);
  for (std::size_t i = 0; i < columnGroups_.size(); ++i) {
    const Group& columns = columnGroups_[i];
    std::uint64_t r = 0, g = 0, b = 0;
    const Sample* pixel = samples + static_cast<std::size_t>(columns.storedBegin) * 3;
    const int width = columns.storedEnd - columns.storedBegin;
    const std::uint64_t count = std::uint64_t{rows} * static_cast<std::uint64_t>(width);
    const std::uint64_t inverse = reciprocals[i];
    // Every box has at least the narrowest width: a loop of the same length each time, then the
    // rest, so that the loop's end is foreseen.
    int x = 0;
    for (; x < narrowest_; ++x, pixel += 3) {
      r += pixel[0];
      g += pixel[1];
      b += pixel[2];
    }
    for (; x < width; ++x, pixel += 3) {
      r += pixel[0];
      g += pixel[1];
      b += pixel[2];
    }
    const Rgb colour{average(r, count, inverse), average(g, count, inverse), average(b, count, inverse)};
    if (direct != nullptr) {
      direct[static_cast<std::size_t>(columns.targetBegin) * step] = colour;
    } else {
      colours_[i] = colour;
    }
  }
  if (direct == nullptr) spread(rowGroup);
}

// A box's word sums: its first `narrowest` pixels (Narrowest of them when that is not 0, so that
// the loop is unrolled), then the rest; two pixels at a step into two sums, so that each add waits
// only for every other one.
template <int Narrowest>
std::uint64_t boxWord(const std::uint16_t* pixel, int narrowest, int width) {
  if constexpr (Narrowest != 0) narrowest = Narrowest;
  std::uint64_t word = 0;
  std::uint64_t other = 0;
  int x = 0;
  for (; x + 1 < narrowest; x += 2, pixel += 6) {
    word += pixelLanes(pixel);
    other += pixelLanes(pixel + 3);
  }
  for (; x < width; ++x, pixel += 3) word += pixelLanes(pixel);
  return word + other;
}

void BoxScaler::emitWords(const std::uint16_t* sums, std::uint32_t rows, const Group& rowGroup) {
  switch (narrowest_) {
    case 2: return emitWordsOf<2>(sums, rows, rowGroup);
    case 3: return emitWordsOf<3>(sums, rows, rowGroup);
    case 4: return emitWordsOf<4>(sums, rows, rowGroup);
    case 5: return emitWordsOf<5>(sums, rows, rowGroup);
    case 6: return emitWordsOf<6>(sums, rows, rowGroup);
    case 7: return emitWordsOf<7>(sums, rows, rowGroup);
    case 8: return emitWordsOf<8>(sums, rows, rowGroup);
    case 9: return emitWordsOf<9>(sums, rows, rowGroup);
    default: return emitWordsOf<0>(sums, rows, rowGroup);
  }
}

template <int Narrowest>
void BoxScaler::emitWordsOf(const std::uint16_t* sums, std::uint32_t rows, const Group& rowGroup) {
  const std::uint64_t* reciprocals = reciprocalsFor(rows).data();
  std::size_t step = 1;
  Rgb* direct = directOutput(rowGroup, step);
  for (std::size_t i = 0; i < columnGroups_.size(); ++i) {
    const Group& columns = columnGroups_[i];
    const int width = columns.storedEnd - columns.storedBegin;
    const std::uint64_t word =
        boxWord<Narrowest>(sums + static_cast<std::size_t>(columns.storedBegin) * 3, narrowest_, width);
    const std::uint64_t half = std::uint64_t{rows} * static_cast<std::uint64_t>(width) / 2;
    const std::uint64_t inverse = reciprocals[i];
    const Rgb colour{smallAverage(lane(word, 0) + half, inverse), smallAverage(lane(word, 1) + half, inverse),
                     smallAverage(lane(word, 2) + half, inverse)};
    if (direct != nullptr) {
      direct[static_cast<std::size_t>(columns.targetBegin) * step] = colour;
    } else {
      colours_[i] = colour;
    }
  }
  if (direct == nullptr) spread(rowGroup);
}

void BoxScaler::spread(const Group& rowGroup) {
  // Stored rows run along the target's rows, or down its columns when transposed.
  if (transpose_) {
    for (int a = rowGroup.targetBegin; a < rowGroup.targetEnd; ++a) {
      Rgb* out = tileColumn(a);
      for (std::size_t i = 0; i < columnGroups_.size(); ++i) {
        const Group& columns = columnGroups_[i];
        for (int c = columns.targetBegin; c < columns.targetEnd; ++c) {
          out[static_cast<std::size_t>(c) * kTileColumns] = colours_[i];
        }
      }
    }
    return;
  }
  for (int a = rowGroup.targetBegin; a < rowGroup.targetEnd; ++a) {
    Rgb* out = target_.row(a);
    for (std::size_t i = 0; i < columnGroups_.size(); ++i) {
      const Group& columns = columnGroups_[i];
      for (int c = columns.targetBegin; c < columns.targetEnd; ++c) out[c] = colours_[i];
    }
  }
}

void addAllRows(const Bitmap& source, BoxScaler& scaler) {
  std::array<const Rgb*, kRowsPerPass> rows{};
  for (int y = 0; y < source.height(); y += kRowsPerPass) {
    const int count = std::min(kRowsPerPass, source.height() - y);
    for (int k = 0; k < count; ++k) rows[static_cast<std::size_t>(k)] = source.row(y + k);
    scaler.addRows(rows.data(), count);
  }
}

void scaleInto(const Bitmap& source, Orientation orientation, Bitmap& target, Rect into) {
  const int orientedWidth = orientation.transpose ? source.height() : source.width();
  const int orientedHeight = orientation.transpose ? source.width() : source.height();
  BoxScaler scaler(source.width(), source.height(), orientation, {0, 0, orientedWidth, orientedHeight}, target, into);
  addAllRows(source, scaler);
}

}  // namespace usbpanel
