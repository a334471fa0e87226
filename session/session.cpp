// SPDX-License-Identifier: MIT
#include "session/session.h"

#include <type_traits>
#include <utility>

#include "link/picture_handover.h"
#include "picture/frame_encoder.h"

namespace usbpanel::session {

// The session passes itself as the receiver of the worker's reports. LinkReports is a private
// base, so only the session's own code can make this conversion.
Session::Session(ToolState& state, link::UsbBackend& backend, SessionView& view, ReportHandOff& handOff,
                 Clock& clock)
    : state_(state),
      view_(view),
      handOff_(handOff),
      clock_(clock),
      discovery_(state.link, backend, view, static_cast<link::LinkReports&>(*this), clock) {}

Session::~Session() { close(); }

void Session::tick() {
  ++ticks_;
  discovery_.tick();
}

std::optional<Clock::TimePoint> Session::tickIfDue() {
  // Forgetting the due time while a link runs makes the first call after it ends tick at once.
  if (discovery_.closed() || discovery_.worker() != nullptr) {
    nextTick_.reset();
    return std::nullopt;
  }
  const Clock::TimePoint now = clock_.now();
  if (!nextTick_ || now >= *nextTick_) {
    tick();
    // The tick itself may have started a link.
    if (discovery_.worker() != nullptr) {
      nextTick_.reset();
      return std::nullopt;
    }
    // Counted from this call, not from the time that was due, so a late call is not followed by a
    // burst of ticks to catch up.
    nextTick_ = now + link::kDiscoveryPeriod;
  }
  return nextTick_;
}

void Session::close() { discovery_.close(); }

link::FrameId Session::download() { return download(encodeFrame(state_.picture)); }

link::FrameId Session::download(EncodedFrame&& frame, bool anotherFollows) {
  // A newer download takes the place of the number awaited: after downloads 4 and 5, only the
  // report for 5 counts.
  awaited_ = link::handOverPicture(state_.link, std::move(frame), state_.settings, anotherFollows);
  return awaited_;
}

void Session::step(link::Setting setting, link::Step step) {
  link::stepSetting(state_.settings, setting, step, view_, state_.link);
}

std::uint64_t Session::sendSettings(const DisplaySettings& settings) {
  state_.settings = settings;
  return link::handOverParameter(state_.link, settings);
}

void Session::deliver(const Report& report) {
  std::visit(
      [this](const auto& made) {
        using Made = std::decay_t<decltype(made)>;
        if constexpr (std::is_same_v<Made, ProgressReport>) {
          view_.showProgress(made.percent);
        } else if constexpr (std::is_same_v<Made, SettingsReport>) {
          const bool adopted =
              link::adoptReportedSettings(state_.settings, made.settings, made.stepsSent, state_.link, view_);
          view_.settingsReported(adopted);
        } else if constexpr (std::is_same_v<Made, FrameSentReport>) {
          // A frame that a later download replaced after its last chunk went is not the one awaited.
          if (made.frame != awaited_ || awaited_ == 0) return;
          // Cleared before the view is told, so a download the view starts from there keeps its
          // number.
          awaited_ = 0;
          view_.downloadSent(made.frame);
        } else {
          discovery_.endOfLink();
          // Reads and clears in one step; a number still awaited means its frame was not reported
          // sent.
          const bool cutOff = std::exchange(awaited_, 0) != 0;
          nextTick_.reset();
          view_.linkEnded(cutOff);
        }
      },
      report);
}

// These four run on the worker's thread and touch only the hand-off, so the session's other
// members need no lock.
void Session::showProgress(int percent) { handOff_.post(ProgressReport{percent}); }
void Session::adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) {
  handOff_.post(SettingsReport{reported, stepsSent});
}
void Session::frameSent(link::FrameId frame) { handOff_.post(FrameSentReport{frame}); }
void Session::linkEnded() { handOff_.post(LinkEndedReport{}); }

}  // namespace usbpanel::session
