// SPDX-License-Identifier: MIT
#include "soak/soak_reports.h"

#include <algorithm>

#include "common/panel_geometry.h"
#include "link/display_adjustments.h"

namespace usbpanel::soak {

void SoakReports::beginLink(const link::VirtualPanel& panel) {
  const std::scoped_lock lock(mutex_);
  panel_ = &panel;
  pictureAwaited_ = 0;
  stepAwaited_ = 0;
  picture_.reset();
  step_.reset();
  ended_ = false;
}

void SoakReports::handOverPicture(EncodedFrame frame, PicturePlacement placement) {
  Picture picture{placement, std::vector<std::uint8_t>(frame.bytes.begin(), frame.bytes.begin() + frame.byteCount)};
  const std::scoped_lock lock(mutex_);
  pictureAwaited_ = link::handOverPicture(shared_, std::move(frame), {});
  picture_ = std::move(picture);
}

void SoakReports::handOverStep(DisplaySettings settings) {
  const std::scoped_lock lock(mutex_);
  stepAwaited_ = link::handOverParameter(shared_, settings);
  step_ = settings;
}

void SoakReports::adoptSettings(DisplaySettings, std::uint64_t stepsSent) {
  const std::scoped_lock lock(mutex_);
  // A read begun before the step's command went out says nothing of it.
  if (stepAwaited_ == 0 || stepsSent < stepAwaited_ || panel_ == nullptr) return;
  stepAwaited_ = 0;
  // On the worker's thread, between its transfers: the panel cannot change meanwhile.
  if (step_ && !(panel_->settings() == *step_) && !failure_) {
    failure_ = "step reported done but the panel has other settings";
  }
}

void SoakReports::frameSent(link::FrameId frame) {
  const std::scoped_lock lock(mutex_);
  // A download replaced by a later one is not judged: only the latest must be on the panel.
  if (frame != pictureAwaited_ || pictureAwaited_ == 0 || panel_ == nullptr) return;
  pictureAwaited_ = 0;
  // On the worker's thread, between its transfers: the panel cannot change meanwhile.
  if (panel_->frameUnfinished() && !failure_) {
    const std::uint64_t pending = panel_->pixelBytesPending();
    failure_ = "download reported done but the panel still waits for " +
               (pending > 0 ? std::to_string(pending) + " bytes of it" : std::string("its last transfer"));
  }
  judgePicture(panel_->framebuffer());
}

void SoakReports::judgePicture(const std::vector<std::uint16_t>& shown) {
  if (picture_) {
    const PicturePlacement& at = picture_->placement;
    const std::vector<std::uint8_t>& stream = picture_->stream;
    // Row by row over the visible part of the picture's rectangle; one with nothing visible proves
    // nothing and is not counted.
    const std::size_t columns = std::min<std::size_t>(at.width, at.x < kPanelWidth ? kPanelWidth - at.x : 0);
    const std::size_t rows = std::min<std::size_t>(at.height, at.y < kPanelHeight ? kPanelHeight - at.y : 0);
    if (columns > 0 && rows > 0) ++downloadsDone_;
    for (std::size_t row = 0; row < rows && !failure_; ++row) {
      const std::uint8_t* sent = stream.data() + row * at.width * 2;
      const std::uint16_t* shownRow = shown.data() + (at.y + row) * kPanelWidth + at.x;
      for (std::size_t column = 0; column < columns; ++column, sent += 2) {
        if (shownRow[column] == static_cast<std::uint16_t>(sent[0] | sent[1] << 8)) continue;
        failure_ = "download reported done but the panel shows another picture: first wrong pixel " +
                   std::to_string(at.x + column) + "," + std::to_string(at.y + row) + " of a " +
                   std::to_string(at.width) + " x " + std::to_string(at.height) + " picture at " +
                   std::to_string(at.x) + "," + std::to_string(at.y);
        break;
      }
    }
  }
}

void SoakReports::linkEnded() {
  const std::scoped_lock lock(mutex_);
  ended_ = true;
  endedAt_ = clock_.now();
}

bool SoakReports::ended() const {
  const std::scoped_lock lock(mutex_);
  return ended_;
}

Clock::TimePoint SoakReports::endedAt() const {
  const std::scoped_lock lock(mutex_);
  return endedAt_;
}

bool SoakReports::allDone() const {
  const std::scoped_lock lock(mutex_);
  return pictureAwaited_ == 0 && stepAwaited_ == 0;
}

int SoakReports::downloadsDone() const {
  const std::scoped_lock lock(mutex_);
  return downloadsDone_;
}

std::optional<std::string> SoakReports::failure() const {
  const std::scoped_lock lock(mutex_);
  return failure_;
}

}  // namespace usbpanel::soak
