#include "cli/panel_session.h"

#include <thread>

#include "cli/cli_failure.h"
#include "link/open_advice.h"

namespace usbpanel::cli {

namespace {
// About two seconds of looking before giving up.
constexpr int kDiscoveryTicks = 4;
}  // namespace

PanelSession::PanelSession(const PanelOptions& options) : backend_(makePanelBackend(options)) {
  link::LinkWindow& window = *this;
  link::LinkReports& reports = *this;
  discovery_ = std::make_unique<link::Discovery>(state_.link, *backend_.backend, window, reports);
}

PanelSession::~PanelSession() { close(); }

void PanelSession::connect() {
  for (int tick = 0; tick < kDiscoveryTicks; ++tick) {
    discovery_->tick();
    if (state_.link.flags.DeviceConnected.load()) return;
    if (tick + 1 < kDiscoveryTicks) std::this_thread::sleep_for(link::kDiscoveryPeriod);
  }
  if (const std::optional<link::PanelRefusal>& refusal = discovery_->lastRefusal()) {
    std::string message = refusal->detail + "\n" + link::openAdvice(refusal->failure, link::installedUdevRule());
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw CliFailure(kExitCannotOpen, message);
  }
  throw CliFailure(kExitNoPanel,
                   "No panel (USB 1981:1112) found. Check that it is plugged in and powered; `usbpanel-cli list` "
                   "shows whether it can be opened. Use --virtual to try the built-in virtual panel.");
}

void PanelSession::waitFor(const std::function<bool(const Report&)>& handle) {
  for (;;) {
    Report report;
    {
      std::unique_lock lock(mutex_);
      arrived_.wait(lock, [this] { return !reports_.empty(); });
      report = reports_.front();
      reports_.pop_front();
    }
    if (std::holds_alternative<LinkEndedReport>(report)) {
      discovery_->endOfLink();
      throw CliFailure(kExitFailed, "The link to the panel ended: a transfer failed or timed out.");
    }
    if (handle(report)) return;
  }
}

void PanelSession::close() {
  if (closed_) return;
  closed_ = true;
  discovery_->close();
  discovery_.reset();
  if (backend_.finish) backend_.finish();
}

void PanelSession::post(Report report) {
  {
    std::scoped_lock lock(mutex_);
    reports_.push_back(report);
  }
  arrived_.notify_one();
}

void PanelSession::showProgress(int percent) { post(ProgressReport{percent}); }
void PanelSession::adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) {
  post(SettingsReport{reported, stepsSent});
}
void PanelSession::linkEnded() { post(LinkEndedReport{}); }

}  // namespace usbpanel::cli
