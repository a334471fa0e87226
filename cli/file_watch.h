// SPDX-License-Identifier: MIT
#pragma once
// Watching one picture file for new contents with inotify. The file's folder is watched, not the
// file, so that a file replaced by a rename into place is seen as well as one rewritten in place.

#include <string>

namespace usbpanel::cli {

struct FileActivity {
  bool any = false;      // something was written to the file or moved onto its name
  bool settled = false;  // and the latest of it was a close after writing or a move into place
};

class FileWatch {
 public:
  // Throws CliFailure(kExitUsage) when the file's folder cannot be watched.
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Readable when events wait.
  int fd() const { return fd_; }
  // Reads every event waiting now, without blocking.
  FileActivity take();
  // The folder went away (or its file system was unmounted): nothing more will be seen.
  bool lost() const { return lost_; }

 private:
  int fd_ = -1;
  int watch_ = -1;
  std::string name_;
  bool lost_ = false;
};

}  // namespace usbpanel::cli
