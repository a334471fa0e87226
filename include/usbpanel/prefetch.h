// SPDX-License-Identifier: MIT
#pragma once
// The next picture made ready on a thread of its own while the current one is on the wire: a loop
// over pictures starts it once the current frame is handed over, and takes it when that frame has
// gone out, so that the link does not wait for a decode between frames (Prepared: a FittedPicture,
// or what a program keeps of one).

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <utility>

namespace usbpanel {

template <typename Prepared>
class Prefetch {
 public:
  Prefetch() = default;
  // Waits for work still running (its result is dropped); a picture's decode cannot be cut short.
  ~Prefetch() = default;
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // Starts `prepare` for `key` (which picture) on a thread of its own, after dropping any earlier work;
  // work already started for `key` and not yet taken is kept instead (a frame sent again after the
  // link came back).
  void start(std::size_t key, std::function<Prepared()> prepare) {
    if (pending_.valid() && key_ == key) return;
    drop();
    key_ = key;
    pending_ = std::async(std::launch::async, std::move(prepare));
  }

  // What was prepared for `key`, once it is ready; nothing when no work was started for it (other
  // work is dropped). What `prepare` threw is thrown here.
  std::optional<Prepared> take(std::size_t key) {
    if (!pending_.valid() || key_ != key) {
      drop();
      return std::nullopt;
    }
    return pending_.get();
  }

  // Waits for any work started and forgets it, whatever it gave or threw.
  void drop() {
    if (!pending_.valid()) return;
    pending_.wait();
    pending_ = {};
  }

 private:
  std::size_t key_ = 0;
  std::future<Prepared> pending_;
};

}  // namespace usbpanel
