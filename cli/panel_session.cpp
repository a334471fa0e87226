// SPDX-License-Identifier: MIT
#include "cli/panel_session.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <utility>

#include "cli/cli_failure.h"
#include "link/open_advice.h"

namespace usbpanel::cli {

namespace {
// About two seconds of looking before giving up.
constexpr int kDiscoveryTicks = 4;
}  // namespace

PanelSession::PanelSession(const PanelOptions& options) : PanelSession(makePanelBackend(options)) {}

PanelSession::PanelSession(PanelBackend backend) : backend_(std::move(backend)) {
  reportsFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (reportsFd_ < 0) throw CliFailure(kExitFailed, "Cannot create an event descriptor for the link's reports");
  link::LinkWindow& window = *this;
  link::LinkReports& reports = *this;
  discovery_ = std::make_unique<link::Discovery>(state_.link, *backend_.backend, window, reports);
}

PanelSession::~PanelSession() {
  endLink();
  ::close(reportsFd_);
}

CliFailure linkEndedFailure() {
  return CliFailure(kExitFailed, "The link to the panel ended: a transfer failed or timed out.");
}

bool PanelSession::tick() {
  discovery_->tick();
  return state_.link.flags.DeviceConnected.load();
}

void PanelSession::endOfLink() { discovery_->endOfLink(); }

std::vector<Report> PanelSession::takeReports() {
  // Cleared before the queue is emptied: a report posted in between wakes the caller once more.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t cleared = ::read(reportsFd_, &count, sizeof count);
  std::scoped_lock lock(mutex_);
  std::vector<Report> taken(reports_.begin(), reports_.end());
  reports_.clear();
  return taken;
}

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
      throw linkEndedFailure();
    }
    if (handle(report)) return;
  }
}

void PanelSession::close() {
  endLink();
  const std::function<void()> finish = std::exchange(backend_.finish, nullptr);
  if (finish) finish();
}

void PanelSession::endLink() {
  if (!discovery_) return;
  discovery_->close();
  discovery_.reset();
}

void PanelSession::post(Report report) {
  {
    std::scoped_lock lock(mutex_);
    reports_.push_back(report);
  }
  arrived_.notify_one();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(reportsFd_, &one, sizeof one);
}

void PanelSession::showProgress(int percent) { post(ProgressReport{percent}); }
void PanelSession::adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) {
  post(SettingsReport{reported, stepsSent});
}
void PanelSession::linkEnded() { post(LinkEndedReport{}); }

}  // namespace usbpanel::cli
