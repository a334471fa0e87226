// SPDX-License-Identifier: MIT
#pragma once
// A text progress bar on stderr, drawn only when wanted and stderr is a terminal.

namespace usbpanel::cli {

class ProgressBar {
 public:
  explicit ProgressBar(bool wanted = true);
  ~ProgressBar();
  void show(int percent);
  void done();

 private:
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace usbpanel::cli
