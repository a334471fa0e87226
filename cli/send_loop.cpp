// SPDX-License-Identifier: MIT
#include "cli/send_loop.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>

#include "cli/cli_failure.h"
#include "cli/notices.h"

namespace usbpanel::cli {

namespace {

SendLoop::TimePoint now() { return std::chrono::steady_clock::now(); }

CliFailure linkEndedFailure() {
  return CliFailure(kExitFailed, "The link to the panel ended: a transfer failed or timed out.");
}

}  // namespace

SendLoop::SendLoop(const PanelTarget& target, const SendPlan& plan, int stopFd)
    : target_(target), plan_(plan), stopFd_(stopFd), bar_(!plan.quiet) {
  if (plan_.watch) {
    watch_ = std::make_unique<FileWatch>(plan_.pictures.front().path);
    current_ = prepare(0);
    if (!current_) notice("waiting for the picture file to be written");
  } else {
    current_ = prepareSource(plan_.pictures.front(), plan_.options);
  }
}

SendLoop::Prepared SendLoop::prepareQuietly(std::size_t index) const {
  Prepared prepared;
  PictureRequest options = plan_.options;
  options.fit.wholeOnly = plan_.watch;
  options.warning = [&prepared](const std::string& warning) { prepared.warnings.push_back(warning); };
  try {
    prepared.picture = prepareSource(plan_.pictures[index], options);
  } catch (const CliFailure& failure) {
    prepared.failure = failure;
  }
  return prepared;
}

std::optional<FittedPicture> SendLoop::taken(Prepared prepared, std::size_t index) {
  for (const std::string& warning : prepared.warnings) cli::notice(warning);
  if (!prepared.failure) {
    lastRefusal_.clear();
    return std::move(prepared.picture);
  }
  if (!plan_.unattended()) throw *prepared.failure;
  // Said once, however often the file changes while it stays as it is.
  const std::string refusal =
      std::string(prepared.failure->what()) + " (" + plan_.pictures[index].shownAs + " is not shown)";
  if (refusal != lastRefusal_) cli::notice(refusal);
  lastRefusal_ = refusal;
  return std::nullopt;
}

std::optional<std::size_t> SendLoop::following() const {
  const std::size_t count = plan_.pictures.size();
  // After an interval the next picture is read when its time comes, as it is then.
  if (plan_.watch || plan_.interval.count() > 0 || count < 2 || (index_ + 1 == count && !plan_.loop)) {
    return std::nullopt;
  }
  // With three pictures and index_ 2, a looping plan wraps to 0; without the loop the test above
  // has already returned.
  return (index_ + 1) % count;
}

void SendLoop::notice(const char* text) const {
  if (!plan_.quiet) cli::notice(text);
}

void SendLoop::tellPicture(const char* what) const {
  if (!plan_.tellsEachPicture()) return;
  cli::notice(std::string(what) + " " + plan_.pictures[index_].shownAs);
}

void SendLoop::run() {
  try {
    if (plan_.unattended()) {
      SearchOptions madeReady;
      madeReady.searches = 0;
      panel_.emplace(target_.bus.open(target_.which, madeReady));
      nextTick_ = now();
    } else {
      // Its first status report has been read: the frame goes with the settings it gave.
      panel_.emplace(target_.bus.open(target_.which, commandLineSearch()));
      startFrame();
    }
    loop();
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
}

void SendLoop::loop() {
  for (;;) {
    actOnTime();
    if (fileChanged_ && readyForFile() && !stopRequested_) takeWatchedFile();
    if (phase_ == Phase::done || (stopRequested_ && phase_ != Phase::sending)) break;
    waitForEvents();
  }
  bar_.done();
  panel_->close();
}

void SendLoop::actOnTime() {
  const TimePoint at = now();
  if (phase_ == Phase::searching && nextTick_ && at >= *nextTick_) {
    nextTick_ = panel_->searchIfDue();
    if (panel_->linked()) {
      phase_ = Phase::settling;
      searchNoticed_ = false;
      nextTick_.reset();
    } else {
      if (!searchNoticed_) notice(("waiting for the panel (USB " + std::string(usbId()) + ")").c_str());
      searchNoticed_ = true;
    }
  }
  if (phase_ == Phase::idle && nextPictureAt_ && at >= *nextPictureAt_) {
    nextPictureAt_.reset();
    nextPicture();
  }
}

void SendLoop::waitForEvents() {
  pollfd fds[3] = {{panel_->eventFd(), POLLIN, 0}, {stopFd_, POLLIN, 0}, {-1, POLLIN, 0}};
  if (stopRequested_) fds[1].fd = -1;  // already seen; it stays readable
  if (watch_) fds[2].fd = watch_->fd();
  std::optional<TimePoint> until = nextWake();
  if (fileChanged_ && readyForFile()) until = now();
  int timeout = -1;
  if (until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now());
    timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }
  if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
    throw CliFailure(kExitFailed, std::string("Cannot wait for the link: ") + std::strerror(errno));
  }
  const std::vector<LinkEvent> events = panel_->takeEvents();
  if (fds[1].revents != 0) stopRequested_ = true;
  if (watch_ && fds[2].revents != 0) {
    const FileActivity activity = watch_->take();
    if (activity.any) fileChanged_ = activity.settled;
    if (watch_->lost()) {
      throw CliFailure(kExitFailed, "The folder of " + plan_.pictures.front().shownAs + " can no longer be watched");
    }
  }
  for (const LinkEvent& event : events) handle(event);
}

std::optional<SendLoop::TimePoint> SendLoop::nextWake() const {
  if (phase_ == Phase::searching) return nextTick_;
  if (phase_ == Phase::idle) return nextPictureAt_;
  return std::nullopt;
}

void SendLoop::handle(const LinkEvent& event) {
  if (event.kind == LinkEvent::Kind::ended) {
    bar_.done();
    if (!plan_.unattended()) throw linkEndedFailure();
    if (stopRequested_) {
      phase_ = Phase::done;
      return;
    }
    notice("the link to the panel ended; waiting for it to come back");
    phase_ = Phase::searching;
    searchNoticed_ = true;
    nextTick_ = now();
    return;
  }
  if (event.kind == LinkEvent::Kind::progress) {
    if (phase_ != Phase::sending) return;
    // The worker reports 0 before the last chunk; the bar is full while that chunk goes.
    bar_.show(event.percent == 0 ? 100 : event.percent);
    return;
  }
  if (event.kind == LinkEvent::Kind::sent) {
    // Only the latest download's frame is told, and that is the one on its way.
    if (phase_ == Phase::sending) frameDone();
    return;
  }
  // The settings the panel reports are the session's now, and go with the next picture.
  if (phase_ == Phase::settling) startFrame();
  if (phase_ == Phase::reading) afterFrame();
}

void SendLoop::startFrame() {
  if (!current_) {
    phase_ = Phase::idle;
    return;
  }
  tellPicture("sending");
  const std::optional<std::size_t> next = following();
  panel_->startSend(*current_, next && plan_.loop);
  phase_ = Phase::sending;
  if (next) prefetch_.start(*next, [this, index = *next] { return prepareQuietly(index); });
}

void SendLoop::frameDone() {
  bar_.done();
  tellPicture("sent");
  // Only a step can change the panel's settings, and a send hands over none: a loop's next picture
  // goes at once, without the read, which the worker then leaves out. A list sent once keeps a read
  // between its pictures.
  if (plan_.loop && following()) {
    afterFrame();
  } else {
    phase_ = Phase::reading;
  }
}

void SendLoop::afterFrame() {
  phase_ = Phase::idle;
  if (stopRequested_ || plan_.watch) return;
  if (index_ + 1 == plan_.pictures.size() && !plan_.loop) {
    phase_ = Phase::done;
    return;
  }
  if (plan_.interval.count() > 0) {
    nextPictureAt_ = now() + plan_.interval;
  } else {
    nextPicture();
  }
}

void SendLoop::nextPicture() {
  const std::size_t count = plan_.pictures.size();
  if (count > 1) {
    // A picture that cannot be shown now is passed over; if none can, there is nothing to loop on.
    std::optional<FittedPicture> next;
    for (std::size_t tried = 0; tried < count && !next; ++tried) {
      index_ = (index_ + 1) % count;
      std::optional<Prepared> ready = prefetch_.take(index_);
      next = ready ? taken(std::move(*ready), index_) : prepare(index_);
    }
    if (!next) throw CliFailure(kExitFailed, "None of the pictures can be shown");
    current_ = std::move(next);
  }
  startFrame();
}

void SendLoop::takeWatchedFile() {
  fileChanged_ = false;
  std::optional<FittedPicture> next = prepare(0);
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
