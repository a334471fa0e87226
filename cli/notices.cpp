// SPDX-License-Identifier: MIT
#include "cli/notices.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace usbpanel::cli {

namespace {

// Notices go straight to the stderr descriptor, and the first write that fails clears this flag
// for the rest of the process, so later calls return at once.
std::atomic<bool> gWritable{true};

}  // namespace

void noticeRaw(const std::string& text) {
  if (!gWritable.load()) return;
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, at, left);
    // A signal arrived before anything was written: try the same bytes again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      gWritable.store(false);
      return;
    }
    // A write may take only part of the text; go on with the rest.
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

void notice(const std::string& text) { noticeRaw("usbpanel-cli: " + text + "\n"); }

bool noticesWritable() { return gWritable.load(); }

}  // namespace usbpanel::cli
