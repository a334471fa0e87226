// SPDX-License-Identifier: MIT
#pragma once
// One link to one panel for the library's calls: the discovery and the worker of the link layer, the
// worker's reports handed to the calling thread, and what the calls wait for.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "common/display_settings.h"
#include "common/panel_frame.h"
#include "library/device_choice.h"
#include "link/discovery.h"
#include "link/link_shared.h"
#include "usbpanel/panel.h"

namespace usbpanel::library {

class PanelLink final : private link::LinkReports, private link::LinkWindow {
 public:
  // Looks for the chosen panel for about two seconds and waits for its first status report. Throws
  // PanelError: noPanel, or cannotOpen with the reason and the advice.
  PanelLink(link::UsbBackend& backend, const Selector& which);
  ~PanelLink() override;
  PanelLink(const PanelLink&) = delete;
  PanelLink& operator=(const PanelLink&) = delete;

  // Of the device linked last.
  PanelInfo info() const { return info_; }
  // Until the frame's last transfer has completed (true) or `progress` said stop (false: the link
  // is ended there and made again by the next call). Throws PanelError(failed) when the link ends
  // first, and as the constructor does when a link ended earlier cannot be made again.
  bool send(EncodedFrame&& frame, const Progress& progress);
  Settings set(const SettingsChange& change);
  Settings status();
  // Ends the link; the destructor does too.
  void close();

 private:
  struct Report {
    enum class Kind { progress, settings, ended } kind;
    int percent = 0;
    DisplaySettings settings{};
    std::uint64_t stepsSent = 0;
  };

  void showProgress(int percent) override;
  void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) override;
  void linkEnded() override;
  void showLinkUp() override {}
  void showLinkDown() override {}
  void post(const Report& report);

  // The discovery's ticks until a link runs, then its first status report.
  void connect();
  // Handles the reports made while no call waited; makes the link again if it ended.
  void resume();
  Report next();
  // A settings report is adopted; the end of the link is handled. Gives the report.
  Report take(Report report);
  void endLink();

  link::ChosenBackend backend_;
  Selector which_;
  link::LinkShared shared_;
  std::unique_ptr<link::Discovery> discovery_;
  bool linked_ = false;
  DisplaySettings settings_;  // as the panel reported them last, which a picture command carries
  PanelInfo info_;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Report> reports_;
};

}  // namespace usbpanel::library
