// SPDX-License-Identifier: MIT
#pragma once
// One link to one panel for the library's calls: a session over the chosen device, its reports handed
// to the calling thread, and what each call waits for.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <usbpanel/panel.h>

#include "common/panel_frame.h"
#include "link/device_choice.h"
#include "session/event_fd_hand_off.h"
#include "session/session.h"
#include "session/tool_state.h"

namespace usbpanel::library {

class PanelLink final : private session::SessionView {
 public:
  // Looks for the chosen panel for about two seconds and waits for its first status report. Throws
  // PanelError: noPanel, or cannotOpen with the reason and the advice.
  // With no searches: made ready only, for searchIfDue().
  PanelLink(link::UsbBackend& backend, const Selector& which, const SearchOptions& options = {});
  ~PanelLink() override;
  PanelLink(const PanelLink&) = delete;
  PanelLink& operator=(const PanelLink&) = delete;

  // Of the device linked last.
  PanelInfo info() const { return info_; }
  // Until the frame is on the panel (true) or `progress` said stop (false: the rest of the frame is
  // dropped and the link ended there; the next call makes a new one). Throws PanelError(failed) when
  // the link ends first, and as the constructor does when a link that ended cannot be made again.
  bool send(EncodedFrame&& frame, const Progress& progress);
  Settings set(const SettingsChange& change);
  Settings status();
  // Ends the link; later calls throw PanelError(usage). The destructor ends it too.
  void close();

  // The calls of a program that waits on its own (see Panel::takeEvents()).
  int eventFd() const { return handOff_.fd(); }
  std::vector<LinkEvent> takeEvents();
  std::optional<std::chrono::steady_clock::time_point> searchIfDue();
  bool linked() const;
  std::uint64_t startSend(const FittedPicture& picture, bool anotherFollows);
  Settings settingsHeld() const;

 private:
  // What the session told, in the order it happened.
  struct Event {
    enum class Kind { progress, settings, sent, ended } kind;
    int percent = 0;
    bool adopted = false;      // settings: read after every step handed over had gone out
    link::FrameId frame = 0;   // sent
  };

  void showLinkUp() override {}
  void showLinkDown() override {}
  void showSetting(link::Setting, std::uint8_t) override {}
  void showProgress(int percent) override { events_.push_back({Event::Kind::progress, percent}); }
  void settingsReported(bool adopted) override { events_.push_back({Event::Kind::settings, 0, adopted}); }
  void downloadSent(link::FrameId frame) override { events_.push_back({Event::Kind::sent, 0, false, frame}); }
  void linkEnded(bool) override { events_.push_back({Event::Kind::ended}); }

  // The discovery's ticks until a link runs, then its first status report.
  void connect(int searches);
  // Handles what came while no call waited; makes the link again if it has ended.
  void resume();
  // The reports that came, handed to the session, without waiting.
  void deliverWaiting();
  // The next event, waiting for it; the end of the link throws PanelError(failed).
  Event next();
  void refuseClosed() const;

  ToolState state_;
  link::ChosenBackend backend_;
  link::DeviceChoice choice_;
  session::EventFdHandOff handOff_;
  std::deque<Event> events_;
  bool closed_ = false;
  std::string notFound_;
  PanelInfo info_;
  // Last: its worker posts to the hand-off until the session has waited for it.
  std::optional<session::Session> session_;
};

}  // namespace usbpanel::library
