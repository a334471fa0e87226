// SPDX-License-Identifier: MIT
#pragma once
// usbpanel-cli send: one link, many pictures. Each picture's frame goes out whole, as the worker's
// frame-sent report says, before the next one is handed over.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <usbpanel/panel.h>
#include <usbpanel/prefetch.h>

#include "cli/cli_failure.h"
#include "cli/file_watch.h"
#include "cli/panel_backend.h"
#include "cli/picture_sources.h"
#include "cli/progress_bar.h"

namespace usbpanel::cli {

struct SendPlan {
  PictureRequest options;  // applied to every picture; its path is not used
  std::vector<PictureSource> pictures;
  std::chrono::milliseconds interval{0};  // after each frame, before the next picture
  bool loop = false;                      // after the last picture, the first again
  bool watch = false;                     // the one picture again whenever its file gets new contents
  bool quiet = false;                     // no progress bar, no notices, no lines per picture
  // Runs unattended: waits for the panel, at the start and whenever the link ends.
  bool unattended() const { return loop || watch; }
  // One line as each picture starts and one once it has gone out whole, for a log of what the panel
  // shows; a single picture sent once says nothing, as it always did.
  bool tellsEachPicture() const { return !quiet && (unattended() || pictures.size() > 1); }
};

class SendLoop {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Prepares the first picture before the panel is touched: throws CliFailure when it cannot be
  // used, except under watch, where a file not yet there or not yet whole is waited for.
  SendLoop(const PanelTarget& target, const SendPlan& plan, int stopFd);
  // Until every picture went out (never with loop or watch) or `stopFd` became readable; then
  // after the frame in flight has gone out whole, the link is closed. Throws CliFailure when the
  // panel cannot be found or, unless unattended, when the link ends.
  void run();

 private:
  // settling: the first status read of a link; reading: the one after a frame (in a loop going
  // straight on, only while a step is on its way), so that the next picture goes with the settings
  // the panel has now.
  enum class Phase { searching, settling, sending, reading, idle, done };

  // Until the plan is done or stopped.
  void loop();
  // A discovery tick or the next picture, when their time has come.
  void actOnTime();
  // Until a report, a stop, a change of the watched file or the next time to act.
  void waitForEvents();
  void handle(const LinkEvent& event);
  void startFrame();
  void frameDone();
  void afterFrame();
  void nextPicture();
  void takeWatchedFile();
  // A picture opened, what it has to say kept for the loop's own thread to say in order.
  struct Prepared {
    std::optional<FittedPicture> picture;
    std::optional<CliFailure> failure;
    std::vector<std::string> warnings;
  };
  Prepared prepareQuietly(std::size_t index) const;
  std::optional<FittedPicture> taken(Prepared prepared, std::size_t index);
  std::optional<FittedPicture> prepare(std::size_t index) { return taken(prepareQuietly(index), index); }
  // The picture after the current one, when the loop goes straight on to another.
  std::optional<std::size_t> following() const;
  std::optional<TimePoint> nextWake() const;
  // A changed file is taken between frames only, once the read after the last one has come.
  bool readyForFile() const { return phase_ != Phase::sending && phase_ != Phase::reading; }
  void notice(const char* text) const;
  void tellPicture(const char* what) const;

  const PanelTarget& target_;
  std::optional<Panel> panel_;
  const SendPlan& plan_;
  int stopFd_;
  std::unique_ptr<FileWatch> watch_;
  ProgressBar bar_;

  Phase phase_ = Phase::searching;
  std::size_t index_ = 0;
  std::optional<FittedPicture> current_;
  bool stopRequested_ = false;
  bool fileChanged_ = false;
  bool searchNoticed_ = false;
  std::string lastRefusal_;  // the last picture refused, not said again until another is
  std::optional<TimePoint> nextTick_;
  std::optional<TimePoint> nextPictureAt_;
  // Opens the following picture while the current one is on the wire; last, so that it is waited
  // for before anything it reads goes.
  Prefetch<Prepared> prefetch_;
};

}  // namespace usbpanel::cli
