#include "picture/box_scaler.h"

#include <algorithm>
#include <cstddef>

namespace usbpanel {

namespace {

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

std::uint8_t average(std::uint64_t sum, std::uint64_t count) { return static_cast<std::uint8_t>((sum + count / 2) / count); }

}  // namespace

BoxScaler::BoxScaler(int width, int height, Orientation orientation, Rect crop, Bitmap& target, Rect into)
    : width_(width), transpose_(orientation.transpose), target_(target) {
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
  const bool anyGroupOfManyRows = std::any_of(rowGroups_.begin(), rowGroups_.end(),
                                              [](const Group& g) { return g.storedEnd - g.storedBegin > 1; });
  if (anyGroupOfManyRows && !columnGroups_.empty()) {
    // Only the stored columns that some target pixel reads.
    const auto used = static_cast<std::size_t>(columnGroups_.back().storedEnd);
    sums_.resize(used * 3);
  }
}

void BoxScaler::addRow(const Rgb* row) {
  const int y = nextRow_++;
  if (nextGroup_ >= rowGroups_.size()) return;
  const Group& group = rowGroups_[nextGroup_];
  if (y < group.storedBegin) return;  // a row no target pixel takes
  const auto* samples = reinterpret_cast<const std::uint8_t*>(row);
  const auto rows = static_cast<std::uint32_t>(group.storedEnd - group.storedBegin);
  if (rows == 1) {
    emit(samples, 1, group);
  } else {
    // The first row of a group is copied rather than added, so the sums are never cleared.
    const std::size_t count = sums_.size();
    std::uint32_t* sums = sums_.data();
    if (y == group.storedBegin) {
      for (std::size_t i = 0; i < count; ++i) sums[i] = samples[i];
    } else {
      for (std::size_t i = 0; i < count; ++i) sums[i] += samples[i];
    }
    if (y + 1 < group.storedEnd) return;
    emit(sums, rows, group);
  }
  ++nextGroup_;
}

template <typename Sample>
void BoxScaler::emit(const Sample* samples, std::uint32_t rows, const Group& rowGroup) {
  for (const Group& columns : columnGroups_) {
    std::uint64_t r = 0, g = 0, b = 0;
    for (int x = columns.storedBegin; x < columns.storedEnd; ++x) {
      const Sample* pixel = samples + static_cast<std::size_t>(x) * 3;
      r += pixel[0];
      g += pixel[1];
      b += pixel[2];
    }
    const std::uint64_t count = std::uint64_t{rows} * static_cast<std::uint64_t>(columns.storedEnd - columns.storedBegin);
    const Rgb colour{average(r, count), average(g, count), average(b, count)};
    // Stored rows run along the target's rows, or down its columns when transposed.
    for (int a = rowGroup.targetBegin; a < rowGroup.targetEnd; ++a) {
      for (int c = columns.targetBegin; c < columns.targetEnd; ++c) {
        if (transpose_) {
          target_.row(c)[a] = colour;
        } else {
          target_.row(a)[c] = colour;
        }
      }
    }
  }
}

void scaleInto(const Bitmap& source, Orientation orientation, Bitmap& target, Rect into) {
  const int orientedWidth = orientation.transpose ? source.height() : source.width();
  const int orientedHeight = orientation.transpose ? source.width() : source.height();
  BoxScaler scaler(source.width(), source.height(), orientation, {0, 0, orientedWidth, orientedHeight}, target, into);
  for (int y = 0; y < source.height(); ++y) scaler.addRow(source.row(y));
}

}  // namespace usbpanel
