// SPDX-License-Identifier: MIT
#pragma once
// The box filter on a thread of its own, fed batches of decoded rows. The loader no longer uses it:
// measured side by side with the filter on the decoding thread, on two free cores it took 1-4 % more
// wall time and 1-3 % more CPU time for 12-24 MP JPEGs.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "common/rgb.h"
#include "picture/box_scaler.h"

namespace usbpanel {

class ScalingThread {
 public:
  // Rows come in batches of `batchRows` (rows with the same y / batchRows), from the top.
  ScalingThread(BoxScaler& scaler, int width, int height, int batchRows);
  // Stops the thread; rows not yet scaled are dropped.
  ~ScalingThread() = default;
  ScalingThread(const ScalingThread&) = delete;
  ScalingThread& operator=(const ScalingThread&) = delete;

  // Room for row y; at a batch's first row, waits until the filter is done with the room it reuses.
  Rgb* row(int y);
  // Rows first .. first + count - 1 are in; a batch goes to the filter with its last row.
  void rowsDone(int first, int count);
  // Returns once every row has been scaled.
  void finish();

 private:
  // Two: the decoder fills one while the filter, the faster of the two, empties the other.
  static constexpr int kSlots = 2;

  Rgb* slotRow(int y) {
    const auto slot = static_cast<std::size_t>((y / batchRows_) % kSlots);
    return slots_.data() + (slot * static_cast<std::size_t>(batchRows_) + static_cast<std::size_t>(y % batchRows_)) * width_;
  }
  void run(std::stop_token stop);

  BoxScaler& scaler_;
  std::size_t width_;
  int height_;
  int batchRows_;
  std::vector<Rgb> slots_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int published_ = 0;  // batches handed to the filter
  int scaled_ = 0;     // batches it is done with
  std::jthread thread_;  // last: it starts once everything above exists, and is joined first
};

}  // namespace usbpanel
