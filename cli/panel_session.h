#pragma once
// One link from the command line: the discovery ticks on this thread, the worker's reports come
// back through a queue and are handled here in the order they were made.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

#include "cli/link_commands.h"
#include "cli/tool_state.h"
#include "link/discovery.h"

namespace usbpanel::cli {

struct ProgressReport {
  int percent;
};
struct SettingsReport {
  DisplaySettings settings;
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
  ~PanelSession() override;

  ToolState& state() { return state_; }
  // Four discovery ticks, 500 ms apart; throws CliFailure(kExitNoPanel) when none finds the panel.
  void connect();
  // Hands each report to `handle` until it returns true. Throws CliFailure(kExitFailed) when the link
  // ends first.
  void waitFor(const std::function<bool(const Report&)>& handle);
  // Ends the link and waits for the worker; then runs the back end's finishing step.
  void close();

 private:
  void showProgress(int percent) override;
  void adoptSettings(DisplaySettings reported) override;
  void linkEnded() override;
  void showLinkUp() override {}
  void showLinkDown() override {}
  void post(Report report);

  ToolState state_;
  PanelBackend backend_;
  std::unique_ptr<link::Discovery> discovery_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Report> reports_;
  bool closed_ = false;
};

}  // namespace usbpanel::cli
