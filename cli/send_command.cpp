// SPDX-License-Identifier: MIT
// usbpanel-cli send: checks the request, then runs the send loop over one session.
#include <cmath>

#include "cli/cli_failure.h"
#include "cli/link_commands.h"
#include "cli/send_loop.h"
#include "cli/stop_signals.h"
#include <usbpanel/files.h>

namespace usbpanel::cli {

namespace {

// A week: more than any slide show needs, and far from the clock's limits.
constexpr double kLongestIntervalSeconds = 7 * 24 * 3600;

void checkRequest(const SendRequest& request) {
  if (request.paths.empty() && request.patterns.empty()) {
    throw CliFailure(kExitUsage, "Name a picture to send (a file, - for standard input) or give --pattern NAME");
  }
  if (!request.paths.empty() && !request.patterns.empty()) {
    throw CliFailure(kExitUsage, "Send either pictures or --pattern, not both");
  }
  // Written so that a NaN fails it too.
  if (!(request.intervalSeconds >= 0 && request.intervalSeconds <= kLongestIntervalSeconds)) {
    throw CliFailure(kExitUsage, "--interval is a number of seconds from 0 to 604800 (a week)");
  }
  if (request.watch) {
    if (request.paths.size() != 1 || request.paths.front() == "-") {
      throw CliFailure(kExitUsage, "--watch watches one picture file");
    }
    if (request.loop || request.intervalSeconds > 0) {
      throw CliFailure(kExitUsage, "--watch sends when the file changes: drop --loop and --interval");
    }
  }
}

}  // namespace

void runSend(const SendRequest& request) {
  checkRequest(request);
  // Before the panel is touched: a target never written, or one that is a picture to be sent.
  try {
    if (!request.panel.transcript.empty()) refuseOutputOverInput(request.panel.transcript, request.paths, "the transcript");
    if (!request.panel.snapshot.empty()) refuseOutputOverInput(request.panel.snapshot, request.paths, "the snapshot");
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
  // Standard input is read before the signals are taken over, so that Ctrl-C still ends a wait for it.
  PictureSources sources(request.paths, request.patterns);
  const StopSignals stop;  // before the session starts any thread

  SendPlan plan;
  plan.options = request.picture;
  plan.pictures = sources.all();
  plan.interval = std::chrono::milliseconds(std::llround(request.intervalSeconds * 1000.0));
  plan.loop = request.loop;
  plan.watch = request.watch;
  plan.quiet = request.quiet;

  const PanelTarget target = choosePanel(request.panel);
  SendLoop(target, plan, stop.fd()).run();
  finishPanel(target);
}

}  // namespace usbpanel::cli
