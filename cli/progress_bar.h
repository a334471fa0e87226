#pragma once
// A text progress bar on stderr, drawn only when stderr is a terminal.

namespace usbpanel::cli {

class ProgressBar {
 public:
  ProgressBar();
  ~ProgressBar();
  void show(int percent);
  void done();

 private:
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace usbpanel::cli
