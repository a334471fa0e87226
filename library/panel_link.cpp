// SPDX-License-Identifier: MIT
#include "library/panel_link.h"

#include <thread>
#include <utility>

#include "link/display_adjustments.h"
#include "link/open_advice.h"
#include "link/picture_handover.h"

namespace usbpanel::library {

namespace {

// About two seconds of looking before giving up, as usbpanel-cli does.
constexpr int kDiscoveryTicks = 4;

Settings publicSettings(const DisplaySettings& settings) {
  return {settings.brightness, settings.contrast, settings.saturation};
}

PanelError linkEndedError() {
  return PanelError(ErrorCode::failed, "The link to the panel ended: a transfer failed or timed out.");
}

}  // namespace

PanelLink::PanelLink(link::UsbBackend& backend, const Selector& which)
    : backend_(backend, deviceChoice(which)), which_(which) {
  link::LinkWindow& window = *this;
  link::LinkReports& reports = *this;
  discovery_ = std::make_unique<link::Discovery>(shared_, backend_, window, reports);
  connect();
}

PanelLink::~PanelLink() { endLink(); }

void PanelLink::close() { endLink(); }

void PanelLink::endLink() {
  if (!discovery_) return;
  discovery_->close();
  discovery_.reset();
  linked_ = false;
}

void PanelLink::connect() {
  if (!discovery_) throw PanelError(ErrorCode::usage, "The panel has been closed");
  for (int tick = 0; tick < kDiscoveryTicks && !shared_.flags.DeviceConnected.load(); ++tick) {
    if (tick > 0) std::this_thread::sleep_for(link::kDiscoveryPeriod);
    discovery_->tick();
  }
  if (!shared_.flags.DeviceConnected.load()) {
    if (const std::optional<link::PanelRefusal>& refusal = discovery_->lastRefusal()) {
      std::string message = refusal->detail + "\n" + link::openAdvice(refusal->failure, link::installedUdevRule());
      while (!message.empty() && message.back() == '\n') message.pop_back();
      throw PanelError(ErrorCode::cannotOpen, message);
    }
    const std::string what = which_.by() == Selector::By::first ? "No panel" : "Not " + which_.describe() + ":";
    throw PanelError(ErrorCode::noPanel, what + " (USB 1981:1112) found. Check that it is plugged in and powered; "
                                                "list() shows the panels there are and whether they can be opened.");
  }
  linked_ = true;
  info_ = panelInfo(discovery_->device()->info());
  info_.openable = true;
  // The picture command carries the settings the panel reports, as the window's does.
  while (next().kind != Report::Kind::settings) {
  }
}

void PanelLink::resume() {
  for (;;) {
    std::optional<Report> report;
    {
      std::scoped_lock lock(mutex_);
      if (reports_.empty()) break;
      report = reports_.front();
      reports_.pop_front();
    }
    take(*report);
  }
  if (!linked_) connect();
}

PanelLink::Report PanelLink::next() {
  Report report;
  {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return !reports_.empty(); });
    report = reports_.front();
    reports_.pop_front();
  }
  report = take(report);
  if (report.kind == Report::Kind::ended) throw linkEndedError();
  return report;
}

PanelLink::Report PanelLink::take(Report report) {
  if (report.kind == Report::Kind::settings) settings_ = report.settings;
  if (report.kind == Report::Kind::ended && linked_) {
    discovery_->endOfLink();
    linked_ = false;
  }
  return report;
}

bool PanelLink::send(EncodedFrame&& frame, const Progress& progress) {
  resume();
  link::handOverPicture(shared_, std::move(frame), settings_);
  bool lastChunkStarted = false;
  for (;;) {
    const Report report = next();
    if (report.kind == Report::Kind::progress) {
      // Full chunks report at least 100 / 46; only the last one reports 0.
      lastChunkStarted = report.percent == 0;
      if (progress && !progress(lastChunkStarted ? 100 : report.percent)) break;
    } else if (report.kind == Report::Kind::settings && lastChunkStarted) {
      // The worker reads the status only once the last chunk has gone out.
      return true;
    }
  }
  // Stopped between two transfers: the rest of the frame is dropped and the link ends there; the next
  // link's probe starts the panel afresh.
  {
    std::scoped_lock lock(shared_.LinkLock);
    shared_.flags.PicturePending = false;
    shared_.frame.byteCount = 0;
    shared_.flags.LinkRunning.store(false);
  }
  try {
    for (;;) next();
  } catch (const PanelError&) {
    // The link-ended report: what was waited for.
  }
  return false;
}

Settings PanelLink::set(const SettingsChange& change) {
  resume();
  DisplaySettings wanted = settings_;
  if (change.brightness) wanted.brightness = *change.brightness;
  if (change.contrast) wanted.contrast = *change.contrast;
  if (change.saturation) wanted.saturation = *change.saturation;
  const std::uint64_t step = link::handOverParameter(shared_, wanted);
  // A read that began before the command went out would give the old settings.
  for (;;) {
    const Report report = next();
    if (report.kind == Report::Kind::settings && report.stepsSent >= step) return publicSettings(report.settings);
  }
}

Settings PanelLink::status() {
  resume();
  for (;;) {
    const Report report = next();
    if (report.kind == Report::Kind::settings) return publicSettings(report.settings);
  }
}

void PanelLink::post(const Report& report) {
  {
    std::scoped_lock lock(mutex_);
    // Status reads go on while nobody asks: only the latest of a run of them is kept.
    if (report.kind == Report::Kind::settings && !reports_.empty() &&
        reports_.back().kind == Report::Kind::settings) {
      reports_.back() = report;
    } else {
      reports_.push_back(report);
    }
  }
  arrived_.notify_one();
}

void PanelLink::showProgress(int percent) { post({Report::Kind::progress, percent}); }
void PanelLink::adoptSettings(DisplaySettings reported, std::uint64_t stepsSent) {
  post({Report::Kind::settings, 0, reported, stepsSent});
}
void PanelLink::linkEnded() { post({Report::Kind::ended}); }

}  // namespace usbpanel::library
