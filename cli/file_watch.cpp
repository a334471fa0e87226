// SPDX-License-Identifier: MIT
#include "cli/file_watch.h"

#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/cli_failure.h"

namespace usbpanel::cli {

FileWatch::FileWatch(const std::string& path) {
  const std::filesystem::path file(path);
  name_ = file.filename().string();
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // IN_MODIFY marks a file being written: what was decoded meanwhile may be half of it.
  if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY);
  if (fd_ < 0 || watch_ < 0) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    throw CliFailure(kExitUsage, "Cannot watch the folder " + folder + " of " + path + ": " + std::strerror(error));
  }
}

FileWatch::~FileWatch() { ::close(fd_); }

FileActivity FileWatch::take() {
  FileActivity activity;
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof(inotify_event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      if (event.mask & (IN_IGNORED | IN_UNMOUNT)) lost_ = true;
      // A full queue may have dropped the file's events: read it again rather than miss the latest.
      if (event.mask & IN_Q_OVERFLOW) activity = {true, true};
      if (event.len == 0 || name_ != name) continue;
      activity.any = true;
      activity.settled = (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
    }
  }
  return activity;
}

}  // namespace usbpanel::cli
