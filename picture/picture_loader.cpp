// SPDX-License-Identifier: MIT
#include "picture/picture_loader.h"

#include <optional>

#include "common/panel_geometry.h"
#include "picture/box_scaler.h"
#include "picture/bmp_decoder.h"
#include "picture/png_decoder.h"
#include "picture/rotate.h"
#include "picture/scaling_thread.h"

namespace usbpanel {

namespace {

Bitmap blankCanvas(const FitOptions& fit) { return Bitmap(kPanelWidth, kPanelHeight, fit.background); }

// Decides the fit from the header, then either streams the rows into the box filter or, where the
// picture is needed whole (drawn at its own size, or a low-colour display's two-pass quantiser),
// keeps them.
class FittingSink final : public JpegRowSink {
 public:
  FittingSink(const FitOptions& fit, bool keepWhole) : fit_(fit), keepWhole_(keepWhole) {}

  void start(int width, int height, int exifOrientation) override {
    exifOrientation_ = exifOrientation;
    result.plan = planFit(width, height, exifOrientation, fit_);
    if (result.plan.scaled && !keepWhole_) {
      result.canvas = blankCanvas(fit_);
      scaler_.emplace(width, height, result.plan.orientation, result.plan.crop, result.canvas, result.plan.into);
      thread_.emplace(*scaler_, width, height, kJpegRowsPerBatch);
    } else {
      whole_.setSize(width, height);
    }
  }

  Rgb* row(int y) override { return thread_ ? thread_->row(y) : whole_.row(y); }

  void rowsDone(int first, int count) override {
    if (thread_) thread_->rowsDone(first, count);
  }

  LoadedPicture finish() {
    if (thread_) {
      thread_->finish();
      thread_.reset();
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
  std::optional<BoxScaler> scaler_;
  std::optional<ScalingThread> thread_;  // after the scaler it feeds, so it stops first
};

}  // namespace

LoadedPicture fitDecoded(Bitmap decoded, int exifOrientation, const FitOptions& fit) {
  LoadedPicture loaded;
  loaded.plan = planFit(decoded.width(), decoded.height(), exifOrientation, fit);
  if (loaded.plan.scaled) {
    loaded.canvas = blankCanvas(fit);
    BoxScaler scaler(decoded.width(), decoded.height(), loaded.plan.orientation, loaded.plan.crop, loaded.canvas,
                     loaded.plan.into);
    addAllRows(decoded, scaler);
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
