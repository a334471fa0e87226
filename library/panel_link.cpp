// SPDX-License-Identifier: MIT
#include "library/panel_link.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "library/device_choice.h"
#include "library/fitted_state.h"
#include "link/protocol.h"
#include "picture/frame_encoder.h"
#include "session/open_advice.h"
#include "session/open_diagnosis.h"

namespace usbpanel::library {

namespace {

// Runs the link to one panel, both for calls that wait and for programs with an event loop of
// their own. Reports from the link collect in handOff_; deliverWaiting() passes them to the
// session, and what comes of them is queued in events_. The waiting calls, send(), set() and
// status(), start with resume() and then read the queue through next(), which throws when the link
// ends. Event loops use startSend(), searchIfDue() and takeEvents() instead, which do not wait for
// the panel's answer.
bool isLinked(const link::DiscoveryState& state) { return state.phase == link::DiscoveryState::Phase::linked; }

}  // namespace

PanelLink::PanelLink(link::UsbBackend& backend, const Selector& which, const SearchOptions& options)
    : backend_(backend, deviceChoice(which)), choice_(deviceChoice(which)), notFound_(options.notFound) {
  session_.emplace(state_, backend_, static_cast<session::SessionView&>(*this), handOff_);
  // With no searches the object starts unlinked, and the program looks for the panel itself
  // through searchIfDue().
  if (options.searches > 0) connect(options.searches);
}

PanelLink::~PanelLink() { close(); }

// The destructor calls this again after an explicit close(), so closing the session has to bear
// being repeated.
void PanelLink::close() {
  closed_ = true;
  if (session_) session_->close();
}

Settings PanelLink::settingsHeld() const {
  return {state_.settings.brightness, state_.settings.contrast, state_.settings.saturation};
}

void PanelLink::refuseClosed() const {
  if (closed_) throw PanelError(ErrorCode::usage, "The panel has been closed");
}

void PanelLink::connect(int searches) {
  refuseClosed();
  // Sleeps only between searches, and checks for a link before each sleep: 3 searches make at most
  // 3 ticks and 2 pauses. An existing link skips the loop.
  for (int tick = 0; tick < searches && !isLinked(session_->linkState()); ++tick) {
    if (tick > 0) std::this_thread::sleep_for(link::kDiscoveryPeriod);
    session_->tick();
  }
  const link::DiscoveryState state = session_->linkState();
  if (!isLinked(state)) {
    // A refusal means that a panel was found but could not be opened, so its reason and advice are
    // given rather than "not found".
    if (state.refusal) {
      std::string message = state.refusal->detail + "\n" + session::openAdvice(session::diagnoseRefusal(*state.refusal));
      while (!message.empty() && message.back() == '\n') message.pop_back();
      throw PanelError(ErrorCode::cannotOpen, message);
    }
    if (!notFound_.empty()) throw PanelError(ErrorCode::noPanel, notFound_);
    const std::string what = choice_.by == link::DeviceChoice::By::first ? "No panel" : "Not " + choice_.describe() + ":";
    throw PanelError(ErrorCode::noPanel, what + " (USB " + std::string(link::kPanelUsbId) + ") found. Check that it is plugged in and powered; "
                                                "list() shows the panels there are and whether they can be opened.");
  }
  info_ = panelInfo(state.panel);
  info_.openable = true;
  // The picture command carries the settings the panel reports, as the window's does.
  while (next().kind != Event::Kind::settings) {
  }
}

void PanelLink::deliverWaiting() {
  for (const session::Report& report : handOff_.take()) session_->deliver(report);
}

// The order matters. Delivering first lets the session learn of a link that has already ended,
// before its state is checked below. Clearing then drops old events, so that an earlier end does
// not fail the new call and an earlier settings report does not answer it.
void PanelLink::resume() {
  refuseClosed();
  deliverWaiting();
  events_.clear();
  // As long as open() looks by default: about two seconds.
  if (!isLinked(session_->linkState())) connect(SearchOptions{}.searches);
}

PanelLink::Event PanelLink::next() {
  while (events_.empty()) {
    pollfd ready{handOff_.fd(), POLLIN, 0};
    // Waits without a time limit. A signal (EINTR) is no failure: the loop delivers what there is
    // and polls again if the queue is still empty.
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
      throw PanelError(ErrorCode::failed, std::string("Cannot wait for the link: ") + std::strerror(errno));
    }
    deliverWaiting();
  }
  const Event event = events_.front();
  events_.pop_front();
  // The end becomes an exception here, so the loops of the callers need no case for it.
  if (event.kind == Event::Kind::ended) {
    throw PanelError(ErrorCode::failed, "The link to the panel ended: a transfer failed or timed out.");
  }
  return event;
}

bool PanelLink::send(EncodedFrame&& frame, const Progress& progress) {
  resume();
  const link::FrameId download = session_->download(std::move(frame));
  for (;;) {
    const Event event = next();
    // The frame number is compared so that another frame's completion is not taken for this one's.
    if (event.kind == Event::Kind::sent && event.frame == download) return true;
    // A percent of 0 is passed on as 100, other values as they are; takeEvents() hands out the
    // number unchanged. When `progress` returns false, the loop is left and the send is stopped.
    if (event.kind == Event::Kind::progress && progress && !progress(event.percent == 0 ? 100 : event.percent)) break;
  }
  // Stopped between two transfers: the rest of the frame is dropped and the link ends there; the next
  // link's probe starts the panel afresh.
  {
    // This block ends before the wait below, so LinkLock is not held while next() blocks.
    link::LinkShared& shared = state_.link;
    std::scoped_lock lock(shared.LinkLock);
    shared.flags.PicturePending = false;
    shared.frame.byteCount = 0;
    shared.flags.LinkRunning.store(false);
  }
  try {
    // Left only by the exception that next() throws.
    for (;;) next();
  } catch (const PanelError&) {
    // The end of the link: what was waited for.
  }
  return false;
}

Settings PanelLink::set(const SettingsChange& change) {
  resume();
  // Read after resume(), which may have made a new link and taken over the panel's own values. The
  // command carries all three: with 50, 60, 70 held and only contrast given as 80, it sends 50,
  // 80, 70.
  DisplaySettings wanted = state_.settings;
  if (change.brightness) wanted.brightness = *change.brightness;
  if (change.contrast) wanted.contrast = *change.contrast;
  if (change.saturation) wanted.saturation = *change.saturation;
  session_->sendSettings(wanted);
  // The session adopts only a report read after the command went out.
  for (;;) {
    const Event event = next();
    // Returns what the panel reported, which need not equal `wanted`.
    if (event.kind == Event::Kind::settings && event.adopted) return settingsHeld();
  }
}

// Sends no command: it waits for the next adopted report, and resume() has already dropped the
// older ones.
Settings PanelLink::status() {
  resume();
  for (;;) {
    const Event event = next();
    if (event.kind == Event::Kind::settings && event.adopted) return settingsHeld();
  }
}

// Reads the queue directly rather than through next(), so it returns an empty list instead of
// waiting, and the end of the link is told as an event instead of thrown.
std::vector<LinkEvent> PanelLink::takeEvents() {
  refuseClosed();
  deliverWaiting();
  std::vector<LinkEvent> told;
  for (const Event& event : events_) {
    LinkEvent out;
    out.percent = event.percent;
    out.adopted = event.adopted;
    out.frame = event.frame;
    switch (event.kind) {
      case Event::Kind::progress: out.kind = LinkEvent::Kind::progress; break;
      case Event::Kind::settings: out.kind = LinkEvent::Kind::settings; break;
      case Event::Kind::sent: out.kind = LinkEvent::Kind::sent; break;
      case Event::Kind::ended: out.kind = LinkEvent::Kind::ended; break;
    }
    told.push_back(out);
  }
  events_.clear();
  return told;
}

std::optional<std::chrono::steady_clock::time_point> PanelLink::searchIfDue() {
  refuseClosed();
  return session_->tickIfDue();
}

// A closed link answers false here, where the neighbouring calls throw.
bool PanelLink::linked() const { return !closed_ && isLinked(session_->linkState()); }

// Does not call resume(), so it neither searches for a panel nor clears events that takeEvents()
// has yet to hand out.
std::uint64_t PanelLink::startSend(const FittedPicture& picture, bool anotherFollows) {
  refuseClosed();
  return session_->download(encodeFrame(picture.state().picture), anotherFollows);
}

}  // namespace usbpanel::library
