// SPDX-License-Identifier: MIT
#include "picture/jpeg_early_end.h"

#include <algorithm>

#include <jerror.h>

namespace usbpanel {

namespace {

// Rows of this many pixels and fewer are decoded to the end as libjpeg gives them: no picture a
// camera makes is cut short into a wait worth saving.
constexpr std::size_t kPixelsWorthDecoding = std::size_t{8} * 1024 * 1024;
// iMCU rows after the one the data ended in: the upsampling of the next reaches back into it.
constexpr JDIMENSION kMarginRows = 2;

}  // namespace

JpegEarlyEnd::JpegEarlyEnd(const jpeg_decompress_struct& cinfo)
    : width_(cinfo.output_width), height_(cinfo.output_height) {
  const bool singleScan = !cinfo.progressive_mode && cinfo.comps_in_scan == cinfo.num_components;
  applies_ = singleScan && std::size_t{width_} * height_ > kPixelsWorthDecoding && cinfo.total_iMCU_rows > 0;
  if (applies_) margin_ = kMarginRows * ((height_ + cinfo.total_iMCU_rows - 1) / cinfo.total_iMCU_rows);
}

bool JpegEarlyEnd::restIsLast(const jpeg_decompress_struct& cinfo, const JpegErrors& errors, const Rgb* lastRow) {
  if (!applies_ || cinfo.output_scanline >= height_) return false;
  if (endedAt_ == 0) {
    // The entropy decoder met the end of the image (a real one, or the one put in at the end of the
    // data) where it needed more: nothing more can come.
    const bool ended = cinfo.unread_marker == JPEG_EOI &&
                       std::find(errors.warningCodes.begin(), errors.warningCodes.begin() + errors.warningCount,
                                 JWRN_HIT_MARKER) != errors.warningCodes.begin() + errors.warningCount;
    if (!ended) return false;
    endedAt_ = std::max<JDIMENSION>(1, cinfo.output_scanline);
  }
  if (cinfo.output_scanline < endedAt_ + margin_ || cinfo.output_scanline % kJpegRowsPerBatch != 0) return false;
  last_.assign(lastRow, lastRow + width_);
  return true;
}

void JpegEarlyEnd::fill(JpegRowSink& sink, int from) const {
  const int height = static_cast<int>(height_);
  for (int first = from; first < height; first += kJpegRowsPerBatch) {
    const int count = std::min(kJpegRowsPerBatch, height - first);
    for (int y = first; y < first + count; ++y) std::copy(last_.begin(), last_.end(), sink.row(y));
    sink.rowsDone(first, count);
  }
}

}  // namespace usbpanel
