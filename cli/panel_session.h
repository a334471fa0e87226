// SPDX-License-Identifier: MIT
#pragma once
// One session with the panel from the command line: the session layer over an eventfd hand-off, and
// one loop that waits on the worker's reports, the discovery ticks and the caller's own descriptors.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "cli/cli_failure.h"
#include "cli/panel_backend.h"
#include "session/event_fd_hand_off.h"
#include "session/session.h"
#include "session/tool_state.h"

namespace usbpanel::cli {

// What the session told the command line, in the order it happened.
struct ProgressEvent {
  int percent;
};
// A status report was read; the settings it gave are the session's now, unless it was stale.
struct SettingsEvent {
  bool adopted;
};
// The latest download is on the panel.
struct SentEvent {
  link::FrameId frame;
};
// The link ended and its end-of-link steps have run.
struct LinkEndedEvent {
  bool downloadCutOff;
};
using Event = std::variant<ProgressEvent, SettingsEvent, SentEvent, LinkEndedEvent>;

class PanelSession final : private session::SessionView {
 public:
  explicit PanelSession(const PanelOptions& options);
  explicit PanelSession(PanelBackend backend);
  ~PanelSession() override;
  PanelSession(const PanelSession&) = delete;
  PanelSession& operator=(const PanelSession&) = delete;

  ToolState& state() { return state_; }
  session::Session& session() { return session_; }
  link::DiscoveryState linkState() const { return session_.linkState(); }

  // Four discovery ticks, 500 ms apart; throws CliFailure(kExitNoPanel) when none finds the panel, or
  // CliFailure(kExitCannotOpen) with the diagnosis when the panel found cannot be opened.
  void connect();
  // Waits until a report comes, one of `others` is readable or `until` has passed, then hands the
  // reports to the session; gives what it told. A link-ended report has had its end-of-link steps.
  std::vector<Event> waitForEvents(std::span<pollfd> others = {},
                                   std::optional<Clock::TimePoint> until = std::nullopt);
  // Hands each event to `handle` until it returns true. Throws CliFailure(kExitFailed) when the link
  // ends first.
  void waitFor(const std::function<bool(const Event&)>& handle);
  // After a command that succeeded: ends the link, waits for the worker, then runs the back end's
  // finishing step (which may throw). The destructor only ends the link.
  void close();

 private:
  void showLinkUp() override {}
  void showLinkDown() override {}
  void showSetting(link::Setting, std::uint8_t) override {}
  void showProgress(int percent) override { events_.push_back(ProgressEvent{percent}); }
  void settingsReported(bool adopted) override { events_.push_back(SettingsEvent{adopted}); }
  void downloadSent(link::FrameId frame) override { events_.push_back(SentEvent{frame}); }
  void linkEnded(bool downloadCutOff) override { events_.push_back(LinkEndedEvent{downloadCutOff}); }

  ToolState state_;
  PanelBackend backend_;
  session::EventFdHandOff handOff_;
  std::vector<Event> events_;
  // Last: its worker posts to the hand-off until the session has waited for it.
  session::Session session_;
};

// What a session says when its link ends before the work is done.
CliFailure linkEndedFailure();

}  // namespace usbpanel::cli
