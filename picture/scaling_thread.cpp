// SPDX-License-Identifier: MIT
#include "picture/scaling_thread.h"

#include <algorithm>
#include <array>

namespace usbpanel {

ScalingThread::ScalingThread(BoxScaler& scaler, int width, int height, int batchRows)
    : scaler_(scaler),
      width_(static_cast<std::size_t>(width)),
      height_(height),
      batchRows_(batchRows),
      slots_(width_ * static_cast<std::size_t>(batchRows) * kSlots),
      thread_([this](std::stop_token stop) { run(stop); }) {}

Rgb* ScalingThread::row(int y) {
  if (y % batchRows_ == 0) {
    // The batch's other rows share its slot and need no wait. Batch 2 reuses the slot of batch 0,
    // so it waits until scaled_ is 1 and 2 - 1 < 2.
    const int batch = y / batchRows_;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return batch - scaled_ < kSlots; });
  }
  return slotRow(y);
}

void ScalingThread::rowsDone(int first, int count) {
  const int end = first + count;
  if (count <= 0 || (end % batchRows_ != 0 && end != height_)) return;
  {
    std::scoped_lock lock(mutex_);
    // Rounds up, so a short last batch counts: 20 rows in batches of 8 end at 20, and 19 / 8 + 1
    // gives 3.
    published_ = (end - 1) / batchRows_ + 1;
  }
  changed_.notify_all();
}

void ScalingThread::finish() {
  const int batches = (height_ + batchRows_ - 1) / batchRows_;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return scaled_ == batches; });
}

void ScalingThread::run(std::stop_token stop) {
  std::vector<const Rgb*> rows(static_cast<std::size_t>(batchRows_));
  std::unique_lock lock(mutex_);
  // A stop request ends the wait with the condition's own value, so batches already published are
  // still scaled before the loop ends.
  while (changed_.wait(lock, stop, [&] { return scaled_ < published_; })) {
    const int first = scaled_ * batchRows_;
    const int count = std::min(batchRows_, height_ - first);
    // The filter runs unlocked so that row() and rowsDone() can go on with the other slot.
    lock.unlock();
    for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = slotRow(first + i);
    scaler_.addRows(rows.data(), count);
    lock.lock();
    ++scaled_;
    changed_.notify_all();
  }
}

}  // namespace usbpanel
