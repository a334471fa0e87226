// SPDX-License-Identifier: MIT
#include "picture/picture_loader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/panel_geometry.h"
#include "picture/box_scaler.h"
#include "picture/bmp_decoder.h"
#include "picture/png_decoder.h"
#include "picture/rotate.h"

namespace usbpanel {

namespace {

Bitmap blankCanvas(const FitOptions& fit) { return Bitmap(kPanelWidth, kPanelHeight, fit.background); }

// Whether the plan draws the picture's rows as they are, each into one canvas row: upright, uncut
// across, and neither shrunk nor enlarged.
bool copiesRows(const FitPlan& plan, int width) {
  return plan.scaled && plan.orientation == kUpright && plan.crop.left == 0 && plan.crop.right == width &&
         plan.into.right - plan.into.left == width &&
         plan.crop.bottom - plan.crop.top == plan.into.bottom - plan.into.top;
}

// Decides the fit from the header, then either streams the rows into the box filter (or, where it
// would change nothing, straight into the canvas) or, where the picture is needed whole (drawn at
// its own size, or a low-colour display's two-pass quantiser), keeps them.
class FittingSink final : public JpegRowSink {
 public:
  FittingSink(const FitOptions& fit, bool keepWhole) : fit_(fit), keepWhole_(keepWhole) {}

  bool largeEnough(int width, int height, int exifOrientation) const override {
    const FitPlan plan = planFit(width, height, exifOrientation, fit_);
    return plan.scaled && plan.crop.right - plan.crop.left >= plan.into.right - plan.into.left &&
           plan.crop.bottom - plan.crop.top >= plan.into.bottom - plan.into.top;
  }

  void start(int width, int height, int exifOrientation) override {
    exifOrientation_ = exifOrientation;
    result.plan = planFit(width, height, exifOrientation, fit_);
    if (!result.plan.scaled || keepWhole_) {
      whole_.setSize(width, height);
      return;
    }
    result.canvas = blankCanvas(fit_);
    if (copiesRows(result.plan, width)) {
      copying_ = true;
    } else {
      // On this thread: a thread of its own for the filter measured slower on two
      // free cores and dearer in CPU time, the rows crossing between the cores' caches and the two
      // threads waiting on each other at every batch.
      scaler_.emplace(width, height, result.plan.orientation, result.plan.crop, result.canvas, result.plan.into);
    }
    height_ = height;
    layOutBatch(static_cast<std::size_t>(width));
  }

  Rgb* row(int y) override {
    const Rect& crop = result.plan.crop;
    if (copying_ && y >= crop.top && y < crop.bottom) {
      return result.canvas.row(result.plan.into.top + y - crop.top) + result.plan.into.left;
    }
    if (!batch_.empty()) return batchRow(y);
    return whole_.row(y);
  }

  void rowsDone(int first, int count) override {
    if (scaler_) {
      // To the filter while libjpeg's rows are still in the cache, a full pass of rows at a time
      // (libjpeg gives one or two per call), and all that are in at the end of a batch.
      const int end = first + count;
      const bool batchEnds = end % kJpegRowsPerBatch == 0 || end == height_;
      constexpr int kPass = BoxScaler::kRowsPerPass;
      const int ready = batchEnds ? end - pending_ : (end - pending_) / kPass * kPass;
      if (ready == 0) return;
      std::array<const Rgb*, kJpegRowsPerBatch> rows{};
      for (int i = 0; i < ready; ++i) rows[static_cast<std::size_t>(i)] = batchRow(pending_ + i);
      scaler_->addRows(rows.data(), ready);
      pending_ += ready;
    }
  }

  LoadedPicture finish() {
    if (copying_ || scaler_) {
      scaler_.reset();
      return std::move(result);
    }
    return fitDecoded(std::move(whole_), exifOrientation_, fit_);
  }

  LoadedPicture result;

 private:
  const FitOptions& fit_;
  bool keepWhole_;
  int exifOrientation_ = 0;
  Bitmap whole_;
  Rgb* batchRow(int y) { return batchStart_ + static_cast<std::size_t>(y % kJpegRowsPerBatch) * rowStride_; }

  // libjpeg-turbo's vector colour conversion writes a row that starts on a 16- or 32-byte boundary
  // with stores that bypass the cache, and the filter reads each row straight after: measured on
  // 24 MP, 4 % of the decode's time went to fetching them back. So every row starts kRowAddress
  // bytes past a 64-byte boundary, its stride a whole number of them.
  void layOutBatch(std::size_t width) {
    constexpr std::size_t kLine = 64;
    constexpr std::size_t kRowAddress = 8;
    constexpr std::size_t kInverseOfThree = 43;  // 3 * 43 = 1 modulo kLine
    static_assert(sizeof(Rgb) == 3 && (3 * kInverseOfThree) % kLine == 1);
    rowStride_ = (width + kLine - 1) / kLine * kLine;  // pixels: 3 * rowStride_ bytes is whole lines
    batch_.resize(rowStride_ * kJpegRowsPerBatch + kLine);
    const std::size_t misplaced = reinterpret_cast<std::uintptr_t>(batch_.data()) % kLine;
    batchStart_ = batch_.data() + (kRowAddress + kLine - misplaced) * kInverseOfThree % kLine;
  }

  bool copying_ = false;
  // One batch of rows: the filter's, or a copied picture's outside its crop.
  std::vector<Rgb> batch_;
  Rgb* batchStart_ = nullptr;
  std::size_t rowStride_ = 0;  // pixels
  int height_ = 0;
  int pending_ = 0;  // the first row not yet handed to the filter
  std::optional<BoxScaler> scaler_;
};

}  // namespace

LoadedPicture fitDecoded(Bitmap decoded, int exifOrientation, const FitOptions& fit) {
  LoadedPicture loaded;
  loaded.plan = planFit(decoded.width(), decoded.height(), exifOrientation, fit);
  const FitPlan& plan = loaded.plan;
  if (copiesRows(plan, decoded.width()) && decoded.width() == kPanelWidth && decoded.height() == kPanelHeight) {
    loaded.canvas = std::move(decoded);  // exactly the canvas already
  } else if (plan.scaled) {
    loaded.canvas = blankCanvas(fit);
    if (copiesRows(plan, decoded.width())) {
      for (int y = plan.crop.top; y < plan.crop.bottom; ++y) {
        Rgb* out = loaded.canvas.row(plan.into.top + y - plan.crop.top) + plan.into.left;
        std::copy_n(decoded.row(y), decoded.width(), out);
      }
    } else {
      BoxScaler scaler(decoded.width(), decoded.height(), plan.orientation, plan.crop, loaded.canvas, plan.into);
      addAllRows(decoded, scaler);
    }
  } else {
    loaded.picture = oriented(std::move(decoded), loaded.plan.orientation);
  }
  return loaded;
}

LoadedPicture loadJpeg(std::span<const std::uint8_t> data, const JpegOptions& jpeg, const FitOptions& fit) {
  FittingSink sink(fit, jpeg.lowColourDisplay);
  decodeJpeg(data, jpeg, sink);
  return sink.finish();
}

LoadedPicture loadPicture(const std::string& path, PictureKind kind, const JpegOptions& jpeg, const FitOptions& fit) {
  if (kind == PictureKind::jpeg) {
    FittingSink sink(fit, jpeg.lowColourDisplay);
    decodeJpegFile(path, jpeg, sink);
    return sink.finish();
  }
  if (kind == PictureKind::png) return fitDecoded(decodePngFile(path, jpeg.maxPixels), 0, fit);
  return fitDecoded(decodeBmpFile(path), 0, fit);
}

}  // namespace usbpanel
