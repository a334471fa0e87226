// SPDX-License-Identifier: MIT
#include "cli/panel_session.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "cli/open_advice.h"
#include "link/protocol.h"

namespace usbpanel::cli {

namespace {
// About two seconds of looking before giving up.
constexpr int kDiscoveryTicks = 4;
}  // namespace

PanelSession::PanelSession(const PanelOptions& options) : PanelSession(makePanelBackend(options)) {}

// Members are built in their declared order, not in the order written here: backend_ must already
// hold the moved back end when session_ binds to *backend_.backend, which must not be null.
PanelSession::PanelSession(PanelBackend backend)
    : backend_(std::move(backend)), session_(state_, *backend_.backend, *this, handOff_) {}

// After close() this ends the session a second time, so Session::close() has to bear being
// repeated.
PanelSession::~PanelSession() { session_.close(); }

CliFailure linkEndedFailure() {
  return CliFailure(kExitFailed, "The link to the panel ended: a transfer failed or timed out.");
}

std::vector<Event> PanelSession::waitForEvents(std::span<pollfd> others, std::optional<Clock::TimePoint> until) {
  // Slot 0 is the hand-off's descriptor, so the caller's descriptor i sits at i + 1 until its
  // revents are copied back.
  std::vector<pollfd> fds{{handOff_.fd(), POLLIN, 0}};
  fds.insert(fds.end(), others.begin(), others.end());
  int timeout = -1;
  if (until) {
    // Rounded up, so that 0.3 ms left waits 1 ms instead of spinning on a zero timeout. A time
    // already past gives 0, since poll takes a negative timeout as no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - systemClock().now());
    timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }
  if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
    throw CliFailure(kExitFailed, std::string("Cannot wait for the link: ") + std::strerror(errno));
  }
  for (std::size_t i = 0; i < others.size(); ++i) others[i].revents = fds[i + 1].revents;
  // deliver() calls the overrides in the header, which append to events_; the exchange below then
  // hands the list out and leaves it empty, so no event is given twice.
  for (const session::Report& report : handOff_.take()) session_.deliver(report);
  return std::exchange(events_, {});
}

void PanelSession::connect() {
  const std::uint64_t first = session_.ticks();
  for (;;) {
    const std::optional<Clock::TimePoint> next = session_.tickIfDue();
    if (linkState().phase == link::DiscoveryState::Phase::linked) return;
    // Checked after the link state, so a panel found by the fourth tick still counts. Ticks are
    // counted from where this call began.
    if (session_.ticks() - first >= kDiscoveryTicks) break;
    waitForEvents({}, next);
  }
  const link::DiscoveryState link = linkState();
  if (link.refusal) {
    const session::OpenDiagnosis diagnosis = session::diagnoseRefusal(*link.refusal);
    // The detail gets a newline even when there is no advice, and advice ends in one, hence the
    // trimming.
    std::string message = link.refusal->detail + "\n" + openAdvice(diagnosis);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw CliFailure(kExitCannotOpen, message);
  }
  throw CliFailure(kExitNoPanel, "No panel (USB " + std::string(link::kPanelUsbId) +
                                     ") found. Check that it is plugged in and powered; `usbpanel-cli list` "
                                     "shows whether it can be opened. Use --virtual to try the built-in virtual panel.");
}

void PanelSession::waitFor(const std::function<bool(const Event&)>& handle) {
  for (;;) {
    const std::vector<Event> events = waitForEvents();
    for (auto event = events.begin(); event != events.end(); ++event) {
      if (std::holds_alternative<LinkEndedEvent>(*event)) throw linkEndedFailure();
      if (!handle(*event)) continue;
      // Those after it are kept for the next wait, in their order.
      events_.insert(events_.begin(), event + 1, events.end());
      return;
    }
  }
}

void PanelSession::close() {
  session_.close();
  // Taken out before it runs, so a second close() cannot repeat it, even when it throws. The
  // session is closed first because the finishing step needs the transfers to be over.
  const std::function<void()> finish = std::exchange(backend_.finish, nullptr);
  if (finish) finish();
}

}  // namespace usbpanel::cli
