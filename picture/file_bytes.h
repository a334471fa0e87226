// SPDX-License-Identifier: MIT
#pragma once
// Reading a picture file: whole into memory for the decoders that parse it from there, or in pieces.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace usbpanel {

// Files larger than this are refused before anything is read: no picture within the pixel budget
// needs more.
inline constexpr std::uint64_t kMaxPictureFileBytes = 1ULL << 30;

// A picture file opened for reading in pieces, once it has passed the checks: anything but a regular
// file (a folder, a FIFO, a device) is refused without blocking, and so is one over
// kMaxPictureFileBytes. Throws usbpanel::Error naming the file and the reason.
class PictureFile {
 public:
  explicit PictureFile(const std::string& path);
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }  // as it was when opened
  // The next bytes, at most `most`; 0 at the end. Never goes past the size it had when opened, and a
  // file that shrinks ends early. -1 with errno set when the read fails. Does not throw.
  long readSome(std::uint8_t* into, std::size_t most);

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
};

// The whole file, checked as PictureFile does; a file that shrinks while it is read is read as far
// as it goes, never faulted on. Throws usbpanel::Error naming the file and the reason.
std::vector<std::uint8_t> readPictureFile(const std::string& path);

}  // namespace usbpanel
