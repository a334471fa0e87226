#include "picture/bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace usbpanel {

namespace {

// For each target index, the half-open range of source indices that it takes its colour from.
struct Span {
  int begin;
  int end;
};

// Shrinking averages every source pixel whose area falls in the target pixel (a box filter), so a
// large photo does not alias; enlarging repeats the nearest source pixel.
std::vector<Span> spansFor(int sourceLength, int targetLength) {
  std::vector<Span> spans(static_cast<std::size_t>(targetLength));
  const auto s = static_cast<std::int64_t>(sourceLength);
  const auto t = static_cast<std::int64_t>(targetLength);
  for (std::int64_t i = 0; i < t; ++i) {
    Span& span = spans[static_cast<std::size_t>(i)];
    if (s >= t) {
      span.begin = static_cast<int>(i * s / t);
      span.end = static_cast<int>((i + 1) * s / t);
    } else {
      span.begin = static_cast<int>((2 * i + 1) * s / (2 * t));
      span.end = span.begin + 1;
    }
  }
  return spans;
}

}  // namespace

Bitmap::Bitmap(int width, int height, Rgb fill) { setSize(width, height, fill); }

void Bitmap::setSize(int width, int height, Rgb fill) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill);
}

void Bitmap::fill(Rect area, Rgb colour) {
  const int left = std::max(area.left, 0);
  const int top = std::max(area.top, 0);
  const int right = std::min(area.right, width_);
  const int bottom = std::min(area.bottom, height_);
  for (int y = top; y < bottom; ++y) std::fill(row(y) + left, row(y) + std::max(left, right), colour);
}

void Bitmap::draw(const Bitmap& source, int x, int y) {
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = std::min<std::int64_t>(std::int64_t{x} + source.width(), width_);
  const int bottom = std::min<std::int64_t>(std::int64_t{y} + source.height(), height_);
  if (left >= right || top >= bottom) return;
  const auto count = static_cast<std::size_t>(right - left);
  for (int ty = top; ty < bottom; ++ty) {
    std::memcpy(row(ty) + left, source.row(ty - y) + (left - x), count * sizeof(Rgb));
  }
}

void Bitmap::stretchDraw(const Bitmap& source, Rect target) {
  const int targetWidth = target.right - target.left;
  const int targetHeight = target.bottom - target.top;
  if (source.empty() || targetWidth <= 0 || targetHeight <= 0) return;
  if (targetWidth == source.width() && targetHeight == source.height()) {
    draw(source, target.left, target.top);
    return;
  }

  const std::vector<Span> columns = spansFor(source.width(), targetWidth);
  const std::vector<Span> rows = spansFor(source.height(), targetHeight);
  // Only the target pixels that lie on this bitmap are computed.
  const int firstColumn = std::max(0, -target.left);
  const int lastColumn = std::min(targetWidth, width_ - target.left);
  const int firstRow = std::max(0, -target.top);
  const int lastRow = std::min(targetHeight, height_ - target.top);
  if (firstColumn >= lastColumn || firstRow >= lastRow) return;

  // Rows first: the source rows of a target row are summed channel by channel into one row of
  // sums (a plain loop the compiler vectorises), then each target pixel adds up its columns.
  const int sourceBegin = columns[static_cast<std::size_t>(firstColumn)].begin;
  const int sourceEnd = columns[static_cast<std::size_t>(lastColumn - 1)].end;
  const auto sumCount = static_cast<std::size_t>(sourceEnd - sourceBegin) * 3;
  std::vector<std::uint32_t> sums(sumCount);
  for (int ty = firstRow; ty < lastRow; ++ty) {
    std::fill(sums.begin(), sums.end(), 0U);
    const Span rowSpan = rows[static_cast<std::size_t>(ty)];
    for (int sy = rowSpan.begin; sy < rowSpan.end; ++sy) {
      const auto* in = reinterpret_cast<const std::uint8_t*>(source.row(sy) + sourceBegin);
      for (std::size_t i = 0; i < sumCount; ++i) sums[i] += in[i];
    }
    Rgb* out = row(target.top + ty) + target.left;
    const auto rowCount = static_cast<std::uint32_t>(rowSpan.end - rowSpan.begin);
    for (int tx = firstColumn; tx < lastColumn; ++tx) {
      const Span columnSpan = columns[static_cast<std::size_t>(tx)];
      std::uint32_t r = 0, g = 0, b = 0;
      for (int sx = columnSpan.begin; sx < columnSpan.end; ++sx) {
        const std::uint32_t* sum = &sums[static_cast<std::size_t>(sx - sourceBegin) * 3];
        r += sum[0];
        g += sum[1];
        b += sum[2];
      }
      const std::uint32_t count = rowCount * static_cast<std::uint32_t>(columnSpan.end - columnSpan.begin);
      out[tx] = Rgb{static_cast<std::uint8_t>((r + count / 2) / count), static_cast<std::uint8_t>((g + count / 2) / count),
                    static_cast<std::uint8_t>((b + count / 2) / count)};
    }
  }
}

}  // namespace usbpanel
