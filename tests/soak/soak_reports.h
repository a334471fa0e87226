// SPDX-License-Identifier: MIT
#pragma once
// The link's reports in a soak cycle. Each hand-over goes through here, so that when the worker
// reports the download's frame sent, the panel's picture is judged against the frame handed over,
// and when a status read begun after the step's command reports, the panel's settings against the step.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/display_settings.h"
#include "common/picture_placement.h"
#include "link/link_reports.h"
#include "link/link_shared.h"
#include "link/virtual/virtual_panel.h"
#include "link/picture_handover.h"

namespace usbpanel::soak {

class SoakReports final : public link::LinkReports {
 public:
  SoakReports(link::LinkShared& shared, Clock& clock) : shared_(shared), clock_(clock) {}

  // A new link on `panel`: what was handed over before is no longer judged. Only while no worker runs.
  void beginLink(const link::VirtualPanel& panel);
  // Safe from any thread, the worker's included.
  void handOverPicture(EncodedFrame frame, PicturePlacement placement);
  void handOverStep(DisplaySettings settings);

  void showProgress(int) override {}
  void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) override;
  void frameSent(link::FrameId frame) override;
  void linkEnded() override;

  bool ended() const;
  Clock::TimePoint endedAt() const;
  // Whether everything handed over on this link has been reported done.
  bool allDone() const;
  int downloadsDone() const;
  std::optional<std::string> failure() const;

 private:
  struct Picture {
    PicturePlacement placement;
    std::vector<std::uint8_t> stream;
  };
  void judgePicture(const std::vector<std::uint16_t>& shown);

  link::LinkShared& shared_;
  Clock& clock_;
  mutable std::mutex mutex_;  // taken before the LinkLock
  const link::VirtualPanel* panel_ = nullptr;
  // The latest download and step handed over on this link, until reported done; 0 when none waits.
  link::FrameId pictureAwaited_ = 0;
  std::uint64_t stepAwaited_ = 0;
  std::optional<Picture> picture_;
  std::optional<DisplaySettings> step_;
  bool ended_ = false;
  Clock::TimePoint endedAt_{};
  int downloadsDone_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace usbpanel::soak
