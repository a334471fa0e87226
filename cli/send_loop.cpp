// SPDX-License-Identifier: MIT
#include "cli/send_loop.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_failure.h"
#include "cli/notices.h"
#include "link/discovery.h"
#include "link/picture_handover.h"
#include "picture/frame_encoder.h"

namespace usbpanel::cli {

SendLoop::SendLoop(PanelSession& session, const SendPlan& plan, int stopFd)
    : session_(session), plan_(plan), stopFd_(stopFd), bar_(!plan.quiet) {
  if (plan_.watch) {
    watch_ = std::make_unique<FileWatch>(plan_.pictures.front().path);
    current_ = prepare(0);
    if (!current_) notice("waiting for the picture file to be written");
  } else {
    current_ = prepareSource(plan_.pictures.front(), plan_.options);
  }
}

std::optional<PictureState> SendLoop::prepare(std::size_t index) {
  try {
    PictureRequest options = plan_.options;
    options.wholeOnly = plan_.watch;
    PictureState picture = prepareSource(plan_.pictures[index], options);
    lastRefusal_.clear();
    return std::optional<PictureState>(std::move(picture));
  } catch (const CliFailure& failure) {
    if (!plan_.unattended()) throw;
    // Said once, however often the file changes while it stays as it is.
    const std::string refusal = std::string(failure.what()) + " (" + plan_.pictures[index].shownAs + " is not shown)";
    if (refusal != lastRefusal_) cli::notice(refusal);
    lastRefusal_ = refusal;
    return std::nullopt;
  }
}

void SendLoop::notice(const char* text) const {
  if (!plan_.quiet) cli::notice(text);
}

void SendLoop::tellPicture(const char* what) const {
  if (!plan_.tellsEachPicture()) return;
  cli::notice(std::string(what) + " " + plan_.pictures[index_].shownAs);
}

void SendLoop::run() {
  if (plan_.unattended()) {
    nextTick_ = Clock::now();
  } else {
    session_.connect();
    phase_ = Phase::settling;
  }

  for (;;) {
    actOnTime();
    const bool betweenFrames = phase_ != Phase::sending;
    if (fileChanged_ && betweenFrames && !stopRequested_) takeWatchedFile();
    if (phase_ == Phase::done || (stopRequested_ && betweenFrames)) break;
    waitForEvents();
  }
  bar_.done();
  session_.close();
}

void SendLoop::actOnTime() {
  const Clock::time_point now = Clock::now();
  if (phase_ == Phase::searching && now >= nextTick_) {
    if (session_.tick()) {
      phase_ = Phase::settling;
      searchNoticed_ = false;
    } else {
      if (!searchNoticed_) notice("waiting for the panel (USB 1981:1112)");
      searchNoticed_ = true;
      nextTick_ = now + link::kDiscoveryPeriod;
    }
  }
  if (phase_ == Phase::idle && nextPictureAt_ && now >= *nextPictureAt_) {
    nextPictureAt_.reset();
    nextPicture();
  }
}

void SendLoop::waitForEvents() {
  pollfd fds[3] = {{session_.reportsFd(), POLLIN, 0}, {stopFd_, POLLIN, 0}, {-1, POLLIN, 0}};
  if (stopRequested_) fds[1].fd = -1;  // already seen; it stays readable
  if (watch_) fds[2].fd = watch_->fd();
  const int timeout = fileChanged_ && phase_ != Phase::sending ? 0 : pollTimeout();
  if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
    throw CliFailure(kExitFailed, std::string("Cannot wait for the link: ") + std::strerror(errno));
  }
  if (fds[1].revents != 0) stopRequested_ = true;
  if (watch_ && fds[2].revents != 0) {
    const FileActivity activity = watch_->take();
    if (activity.any) fileChanged_ = activity.settled;
    if (watch_->lost()) {
      throw CliFailure(kExitFailed, "The folder of " + plan_.pictures.front().shownAs + " can no longer be watched");
    }
  }
  for (const Report& report : session_.takeReports()) handle(report);
}

int SendLoop::pollTimeout() const {
  std::optional<Clock::time_point> wake;
  if (phase_ == Phase::searching) wake = nextTick_;
  if (phase_ == Phase::idle && nextPictureAt_) wake = nextPictureAt_;
  if (!wake) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

void SendLoop::handle(const Report& report) {
  if (std::holds_alternative<LinkEndedReport>(report)) {
    session_.endOfLink();
    bar_.done();
    if (!plan_.unattended()) throw linkEndedFailure();
    if (stopRequested_) {
      phase_ = Phase::done;
      return;
    }
    notice("the link to the panel ended; waiting for it to come back");
    phase_ = Phase::searching;
    searchNoticed_ = true;
    nextTick_ = Clock::now();
    return;
  }
  if (const auto* progress = std::get_if<ProgressReport>(&report)) {
    if (phase_ != Phase::sending) return;
    // Full chunks report at least 100 / 46; only the last chunk reports 0.
    lastChunkStarted_ = progress->percent == 0;
    bar_.show(lastChunkStarted_ ? 100 : progress->percent);
    return;
  }
  // The settings the panel reports are adopted, as the window does, and go with the next picture.
  session_.state().settings = std::get<SettingsReport>(report).settings;
  if (phase_ == Phase::settling) {
    startFrame();
  } else if (phase_ == Phase::sending && lastChunkStarted_) {
    // A status read comes only after the last chunk has gone out.
    frameDone();
  }
}

void SendLoop::startFrame() {
  if (!current_) {
    phase_ = Phase::idle;
    return;
  }
  ToolState& state = session_.state();
  tellPicture("sending");
  link::handOverPicture(state.link, encodeFrame(*current_), state.settings);
  lastChunkStarted_ = false;
  phase_ = Phase::sending;
}

void SendLoop::frameDone() {
  bar_.done();
  tellPicture("sent");
  phase_ = Phase::idle;
  if (stopRequested_ || plan_.watch) return;
  if (index_ + 1 == plan_.pictures.size() && !plan_.loop) {
    phase_ = Phase::done;
    return;
  }
  if (plan_.interval.count() > 0) {
    nextPictureAt_ = Clock::now() + plan_.interval;
  } else {
    nextPicture();
  }
}

void SendLoop::nextPicture() {
  const std::size_t count = plan_.pictures.size();
  if (count > 1) {
    // A picture that cannot be shown now is passed over; if none can, there is nothing to loop on.
    std::optional<PictureState> next;
    for (std::size_t tried = 0; tried < count && !next; ++tried) {
      index_ = (index_ + 1) % count;
      next = prepare(index_);
    }
    if (!next) throw CliFailure(kExitFailed, "None of the pictures can be shown");
    current_ = std::move(next);
  }
  startFrame();
}

void SendLoop::takeWatchedFile() {
  fileChanged_ = false;
  std::optional<PictureState> next = prepare(0);
  // Written to again while it was decoded: what was read may be half of it; its close comes later.
  const FileActivity meanwhile = watch_->take();
  if (meanwhile.any) {
    fileChanged_ = meanwhile.settled;
    return;
  }
  if (!next) return;
  current_ = std::move(next);
  if (phase_ == Phase::idle) startFrame();
}

}  // namespace usbpanel::cli
