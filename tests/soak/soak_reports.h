// SPDX-License-Identifier: MIT
#pragma once
// The link's reports in a soak cycle. Each hand-over goes through here, so that when the worker
// reports a status read with nothing left to send (the download done, as the window sees it), the
// panel's picture and settings are judged against what was handed over on that link.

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
  void judge(const std::vector<std::uint16_t>& shown, DisplaySettings settings);

  link::LinkShared& shared_;
  Clock& clock_;
  mutable std::mutex mutex_;  // taken before the LinkLock
  const link::VirtualPanel* panel_ = nullptr;
  std::uint64_t handed_ = 0;  // hand-overs on this link
  std::uint64_t done_ = 0;    // of them, those reported done
  std::optional<Picture> picture_;
  std::optional<DisplaySettings> step_;
  bool ended_ = false;
  Clock::TimePoint endedAt_{};
  int downloadsDone_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace usbpanel::soak
