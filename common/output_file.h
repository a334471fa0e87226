// SPDX-License-Identifier: MIT
#pragma once
// A file the user asked for, written whole or not at all: the bytes go to a temporary in the
// target's folder, renamed onto the target once all of them are on disk. A target that exists and
// is not a regular file (a folder, a device, a FIFO) is refused and left as it is.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace usbpanel {

class OutputFile {
 public:
  // Makes the temporary. Throws usbpanel::Error ("Cannot write [NAMED ]'PATH': reason") when the
  // target is not a regular file or the temporary cannot be made; `named` says what the file is
  // ("the snapshot").
  explicit OutputFile(const std::filesystem::path& target, std::string named = {});
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without a commit the temporary is removed and the target stays as it was.
  ~OutputFile();

  // Throws usbpanel::Error when not every byte could be written.
  void write(std::span<const std::uint8_t> bytes);
  // Puts the bytes on disk and renames the temporary onto the target. Throws usbpanel::Error;
  // the target is then as it was.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& reason) const;
  void discard() noexcept;

  std::string named_;
  std::filesystem::path target_;  // a symbolic link's final target, so that the link stays
  std::filesystem::path temporary_;
  int fd_ = -1;
};

// The whole file at once, as OutputFile writes it.
void writeOutputFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                     std::string named = {});

}  // namespace usbpanel
