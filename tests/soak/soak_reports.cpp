// SPDX-License-Identifier: MIT
#include "soak/soak_reports.h"

#include <algorithm>

#include "common/panel_geometry.h"
#include "link/display_adjustments.h"

namespace usbpanel::soak {

void SoakReports::beginLink(const link::VirtualPanel& panel) {
  const std::scoped_lock lock(mutex_);
  panel_ = &panel;
  handed_ = done_ = 0;
  picture_.reset();
  step_.reset();
  ended_ = false;
}

void SoakReports::handOverPicture(EncodedFrame frame, PicturePlacement placement) {
  Picture picture{placement, std::vector<std::uint8_t>(frame.bytes.begin(), frame.bytes.begin() + frame.byteCount)};
  const std::scoped_lock lock(mutex_);
  link::handOverPicture(shared_, std::move(frame), {});
  ++handed_;
  picture_ = std::move(picture);
}

void SoakReports::handOverStep(DisplaySettings settings) {
  const std::scoped_lock lock(mutex_);
  link::handOverParameter(shared_, settings);
  ++handed_;
  step_ = settings;
}

void SoakReports::adoptSettings(DisplaySettings, std::uint64_t) {
  const std::scoped_lock lock(mutex_);
  {
    const std::scoped_lock linkLock(shared_.LinkLock);
    const link::LinkFlags& flags = shared_.flags;
    if (flags.CommandPending || flags.PicturePending || flags.ParameterPending) return;
  }
  if (done_ == handed_ || panel_ == nullptr) return;
  done_ = handed_;
  // On the worker's thread, between its transfers: the panel cannot change meanwhile.
  if (panel_->frameUnfinished() && !failure_) {
    const std::uint64_t pending = panel_->pixelBytesPending();
    failure_ = "download reported done but the panel still waits for " +
               (pending > 0 ? std::to_string(pending) + " bytes of it" : std::string("its last transfer"));
  }
  judge(panel_->framebuffer(), panel_->settings());
}

void SoakReports::judge(const std::vector<std::uint16_t>& shown, DisplaySettings settings) {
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
  if (step_ && !(settings == *step_) && !failure_) {
    failure_ = "step reported done but the panel has other settings";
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
  return done_ == handed_;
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
