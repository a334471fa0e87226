// SPDX-License-Identifier: MIT
#pragma once
// One link from the command line: the discovery ticks on this thread, the worker's reports come
// back through a queue and are handled here in the order they were made.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "cli/cli_failure.h"
#include "cli/link_commands.h"
#include "cli/tool_state.h"
#include "link/discovery.h"

namespace usbpanel::cli {

struct ProgressReport {
  int percent;
};
struct SettingsReport {
  DisplaySettings settings;
  std::uint64_t stepsSent;  // the steps whose command had gone out when the read began
};
struct LinkEndedReport {};
using Report = std::variant<ProgressReport, SettingsReport, LinkEndedReport>;

// The back end a session talks through, and what it does once the session is over.
struct PanelBackend {
  std::unique_ptr<link::UsbBackend> backend;
  std::function<void()> finish;  // e.g. the virtual panel's snapshot; may be empty
};

PanelBackend makePanelBackend(const PanelOptions& options);

class PanelSession final : private link::LinkReports, private link::LinkWindow {
 public:
  explicit PanelSession(const PanelOptions& options);
  explicit PanelSession(PanelBackend backend);
  ~PanelSession() override;

  ToolState& state() { return state_; }
  // Four discovery ticks, 500 ms apart; throws CliFailure(kExitNoPanel) when none finds the panel.
  void connect();
  // Hands each report to `handle` until it returns true. Throws CliFailure(kExitFailed) when the link
  // ends first.
  void waitFor(const std::function<bool(const Report&)>& handle);
  // For a caller that waits on several things at once: readable when reports may have come, and the
  // reports made since the last call, oldest first. A link-ended report asks for endOfLink().
  int reportsFd() const { return reportsFd_; }
  std::vector<Report> takeReports();
  // One discovery tick; whether a link runs after it.
  bool tick();
  void endOfLink();
  // After a command that succeeded: ends the link, waits for the worker, then runs the back end's
  // finishing step (which may throw). The destructor only ends the link.
  void close();

 private:
  void showProgress(int percent) override;
  void adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) override;
  void linkEnded() override;
  void showLinkUp() override {}
  void showLinkDown() override {}
  void post(Report report);
  void endLink();

  ToolState state_;
  PanelBackend backend_;
  std::unique_ptr<link::Discovery> discovery_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Report> reports_;
  int reportsFd_ = -1;
};

// What a session says when its link ends before the work is done.
CliFailure linkEndedFailure();

}  // namespace usbpanel::cli
