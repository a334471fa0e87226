// SPDX-License-Identifier: MIT
#pragma once
// Whether a download handed to the link worker went through, told from the worker's reports in the
// order it made them: a progress report goes before every chunk, 0 before the last one, and the
// first settings report after that comes from the status read that follows the last chunk. A link
// that ends between the hand-over and that report ended while the frame was being streamed.
//
// A link that ends in the very status read after a complete last chunk counts as cut off too: the
// reports cannot tell it apart, and downloading again is the safe advice.

namespace usbpanel {

class DownloadWatch {
 public:
  // The download button handed a frame to the worker.
  void handedOver() { stage_ = Stage::streaming; }
  void progressReported(int percent) {
    if (stage_ != Stage::idle && percent == 0) stage_ = Stage::lastChunk;
  }
  void settingsReported() {
    if (stage_ == Stage::lastChunk) stage_ = Stage::idle;
  }
  // At the end of the link: true when a frame was still on its way; the watch is idle after it.
  bool linkEnded() {
    const bool cutOff = stage_ != Stage::idle;
    stage_ = Stage::idle;
    return cutOff;
  }

 private:
  enum class Stage { idle, streaming, lastChunk };
  Stage stage_ = Stage::idle;
};

}  // namespace usbpanel
