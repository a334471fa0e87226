// SPDX-License-Identifier: MIT
#pragma once
// A file the user asked for, written as its name asks (see output_target.h). A regular file is
// written whole or not at all: the bytes go to an unnamed temporary in the target's folder, which
// is put in the target's place once all of them are on disk (over an old one by a child, which a
// kill of this process does not stop), so that no way of ending, not even SIGKILL, leaves a stray
// file. Where the file system has no unnamed files, a hidden named temporary stands in, removed on
// every ending but a kill.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/output_target.h"

namespace usbpanel {

class OutputFile {
 public:
  // Opens what is to be written. Throws OutputRefused for a target never written (see
  // output_target.h) and usbpanel::Error ("Cannot write [NAMED ]'PATH': reason") when it cannot be
  // opened; `named` says what the file is ("the snapshot").
  explicit OutputFile(const std::filesystem::path& target, std::string named = {});
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without a commit a regular file stays as it was; what went to a descriptor or a device is gone.
  ~OutputFile();

  // Throws usbpanel::Error when not every byte could be written.
  void write(std::span<const std::uint8_t> bytes);
  // A regular file: puts the bytes on disk, the file in its place and that in its folder. Throws
  // usbpanel::Error; the target is then as it was.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& reason) const;
  void openTemporary();
  void putInPlace();
  void discard() noexcept;

  std::string named_;
  std::filesystem::path shown_;  // the name as given, for messages
  OutputTarget target_;
  std::filesystem::path temporary_;  // only while a named temporary exists
  bool unnamed_ = false;             // fd_ is an O_TMPFILE file, not yet linked anywhere
  int fd_ = -1;
  bool ownsFd_ = true;
};

// The whole file at once, as OutputFile writes it.
void writeOutputFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                     std::string named = {});

}  // namespace usbpanel
