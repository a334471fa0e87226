// SPDX-License-Identifier: MIT
#include "picture/bmp_rle.h"

#include <algorithm>

#include "common/error.h"

namespace usbpanel {

namespace {

// Runs of one index, literal runs, end of line, end of bitmap and a jump ahead. Pixels that no
// command reaches keep palette entry 0; runs that reach past the right edge are cut off there.
class RleDecoder {
 public:
  RleDecoder(std::span<const std::uint8_t> in, bool fourBit, const BmpPalette& palette, Bitmap& out)
      : in_(in), fourBit_(fourBit), palette_(palette), out_(out), width_(out.width()), height_(out.height()) {
    row_ = out_.row(height_ - 1);
  }

  void run() {
    constexpr std::uint8_t kEndOfLine = 0;
    constexpr std::uint8_t kEndOfBitmap = 1;
    constexpr std::uint8_t kDelta = 2;
    for (;;) {
      if (in_.size() - pos_ < 2) {
        if (y_ >= height_ - 1 && x_ >= width_) return;  // the last row is full: the end marker is optional
        failTruncatedRle();
      }
      const std::uint8_t count = in_[pos_];
      const std::uint8_t value = in_[pos_ + 1];
      pos_ += 2;
      if (count > 0) {
        repeat(count, value);
      } else if (value == kEndOfLine) {
        if (!moveTo(0, std::int64_t{y_} + 1)) return;
      } else if (value == kEndOfBitmap) {
        return;
      } else if (value == kDelta) {
        if (in_.size() - pos_ < 2) failTruncatedRle();
        const int right = in_[pos_];
        const int up = in_[pos_ + 1];
        pos_ += 2;
        if (!moveTo(x_ + right, std::int64_t{y_} + up)) return;
      } else {
        literal(value);
      }
    }
  }

 private:
  [[noreturn]] static void failTruncatedRle() {
    throw Error("BMP file is truncated: its compressed pixel data ends before the picture is complete");
  }

  // Returns false once the position has left the top of the picture.
  bool moveTo(int x, std::int64_t y) {
    if (y >= height_) return false;
    x_ = std::min(x, width_);
    y_ = static_cast<int>(y);
    row_ = out_.row(height_ - 1 - y_);
    return true;
  }

  void put(unsigned index) {
    if (x_ < width_) row_[x_++] = palette_[index];
  }

  void repeat(unsigned count, std::uint8_t value) {
    if (!fourBit_) {
      const int n = std::min(static_cast<int>(count), width_ - x_);
      std::fill(row_ + x_, row_ + x_ + n, palette_[value]);
      x_ += n;
      return;
    }
    const unsigned pair[2] = {static_cast<unsigned>(value >> 4), static_cast<unsigned>(value & 0x0F)};
    for (unsigned i = 0; i < count && x_ < width_; ++i) put(pair[i & 1]);
  }

  void literal(unsigned count) {
    const std::size_t bytes = fourBit_ ? (count + 1) / 2 : count;
    if (in_.size() - pos_ < bytes) failTruncatedRle();
    const std::uint8_t* p = in_.data() + pos_;
    for (unsigned i = 0; i < count && x_ < width_; ++i) {
      put(fourBit_ ? (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F) : p[i]);
    }
    // Literal runs are padded to a 16-bit boundary; a missing final pad byte is harmless.
    pos_ = std::min(in_.size(), pos_ + bytes + (bytes & 1));
  }

  std::span<const std::uint8_t> in_;
  bool fourBit_;
  const BmpPalette& palette_;
  Bitmap& out_;
  int width_;
  int height_;
  std::size_t pos_ = 0;
  int x_ = 0;
  int y_ = 0;  // counted from the bottom row, as the file stores them
  Rgb* row_ = nullptr;
};

}  // namespace

void decodeBmpRle(std::span<const std::uint8_t> in, bool fourBit, const BmpPalette& palette, Bitmap& out) {
  RleDecoder(in, fourBit, palette, out).run();
}

}  // namespace usbpanel
