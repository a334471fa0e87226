// SPDX-License-Identifier: MIT
#pragma once
// One session with the panel, the same under the window, the command line and the library: the tool
// state, the discovery ticks, the worker's reports handed over to the owner's thread, and which
// download is on the panel. Everything here runs on the owner's thread except the hand-off's post.

#include <cstdint>
#include <optional>

#include "common/clock.h"
#include "common/panel_frame.h"
#include "link/discovery.h"
#include "link/display_adjustments.h"
#include "link/link_reports.h"
#include "link/usb_device.h"
#include "session/reports.h"
#include "session/tool_state.h"

namespace usbpanel::session {

// What a front end shows of the session, called on the owner's thread. The link's up and down and
// each changed setting come through the two base interfaces.
class SessionView : public link::LinkWindow, public link::AdjustmentWindow {
 public:
  // Before each chunk of a download: 0 before the last one, as the worker reports it.
  virtual void showProgress(int percent) = 0;
  // A status report was handled; `adopted` is false for one read before the latest step went out,
  // which would have undone that step.
  virtual void settingsReported(bool adopted) = 0;
  // The latest download, `frame`, is on the panel whole.
  virtual void downloadSent(link::FrameId frame) = 0;
  // After the end-of-link steps. `downloadCutOff`: the latest download had not gone out whole.
  virtual void linkEnded(bool downloadCutOff) = 0;
};

class Session final : private link::LinkReports {
 public:
  // `state`, `backend`, `view`, `handOff` and `clock` must outlive the session. No tick runs yet.
  Session(ToolState& state, link::UsbBackend& backend, SessionView& view, ReportHandOff& handOff,
          Clock& clock = systemClock());
  // Closes: the worker is gone before anything it reports to.
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ToolState& state() { return state_; }
  const ToolState& state() const { return state_; }

  // One discovery tick (the window's timer calls it every 500 ms).
  void tick();
  // For an owner without a timer of its own: the tick, when one is due (at once at first and after
  // a link has ended, then one period after the last while no link runs). Gives when the next one is
  // due; nothing while a link runs or after the close.
  std::optional<Clock::TimePoint> tickIfDue();
  // The ticks made so far, by either.
  std::uint64_t ticks() const { return ticks_; }
  // What the link is doing now: the only answer.
  link::DiscoveryState linkState() const { return discovery_.state(); }
  const link::Discovery& discovery() const { return discovery_; }
  // The close request: no tick runs after it; the worker is told to stop and waited for.
  void close();

  // The download button: the picture held, encoded and handed over with the settings held. Gives the
  // download's number; only its frameSent report clears it.
  link::FrameId download();
  // The same for a frame encoded by the caller; `anotherFollows`: the caller downloads the next one as
  // soon as this one has gone, and the worker leaves it the wire rather than read the status between.
  link::FrameId download(EncodedFrame&& frame, bool anotherFollows = false);
  // The latest download, until its frame is on the panel or the link ends; 0 when none.
  link::FrameId downloadOnItsWay() const { return awaited_; }
  // One press of an adjustment arrow: the value stepped and shown, all three settings handed over.
  void step(link::Setting setting, link::Step step);
  // All three settings at once, as they are; gives the step's number.
  std::uint64_t sendSettings(const DisplaySettings& settings);

  // From the hand-off, on the owner's thread: one report, in the order the worker made them.
  void deliver(const Report& report);

 private:
  // LinkReports, on the worker's thread: each one posted to the hand-off.
  void showProgress(int percent) override;
  void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) override;
  void frameSent(link::FrameId frame) override;
  void linkEnded() override;

  ToolState& state_;
  SessionView& view_;
  ReportHandOff& handOff_;
  Clock& clock_;
  link::FrameId awaited_ = 0;
  std::optional<Clock::TimePoint> nextTick_;
  std::uint64_t ticks_ = 0;
  // Last: its worker reports here until the discovery has waited for it.
  link::Discovery discovery_;
};

}  // namespace usbpanel::session
