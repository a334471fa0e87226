// SPDX-License-Identifier: MIT
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "cli/notices.h"

namespace usbpanel::cli {

namespace {
// Redraws one line on stderr in place as the percentage changes, and ends it with a newline once,
// from done() or the destructor, if anything was drawn.
constexpr int kBarWidth = 40;
}  // namespace

ProgressBar::ProgressBar(bool wanted) : enabled_(wanted && ::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() { done(); }

void ProgressBar::show(int percent) {
  if (!enabled_) return;
  // Rounds down: 37 percent gives 14 marks and 26 dots. The percentage must lie in 0 to 100, or
  // one of the two lengths turns negative and converts to a huge size.
  const int filled = percent * kBarWidth / 100;
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
  const std::string digits = std::to_string(percent);
  noticeRaw("\r[" + bar + "] " + std::string(3 - std::min<std::size_t>(3, digits.size()), ' ') + digits + "%");
  drawn_ = true;
}

void ProgressBar::done() {
  if (drawn_) noticeRaw("\n");
  drawn_ = false;
}

}  // namespace usbpanel::cli
