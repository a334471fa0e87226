// SPDX-License-Identifier: MIT
#include "picture/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/error.h"

namespace usbpanel {

namespace {

// Opens a picture file, rejects unsuitable ones and hands out the bytes through one descriptor.
// The constructor records the size, readSome counts against it, and readPictureFile repeats
// readSome until that many bytes have arrived or the file ends. Failures become an Error here,
// except in readSome, which returns -1 and leaves errno for its caller.
[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw Error("Cannot open picture file '" + path + "': " + reason);
}

}  // namespace

PictureFile::PictureFile(const std::string& path) : path_(path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer before fstat could
  // refuse it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) fail(path, std::strerror(errno));
  // The destructor does not run when the constructor throws, so the descriptor has to be closed
  // here before the exception travels on.
  try {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail(path, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) fail(path, std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) fail(path, "it is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > kMaxPictureFileBytes) {
      fail(path, "it is larger than " + std::to_string(kMaxPictureFileBytes >> 20) + " MiB");
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

PictureFile::~PictureFile() { ::close(fd_); }

long PictureFile::readSome(std::uint8_t* into, std::size_t most) {
  // Capping at the unread remainder also keeps the subtraction from wrapping: with size 10 and 8
  // bytes read, a request for 4 becomes 2.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(most, size_ - read_));
  if (wanted == 0) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_, into, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) read_ += static_cast<std::uint64_t>(got);
    return static_cast<long>(got);
  }
}

std::vector<std::uint8_t> readPictureFile(const std::string& path) {
  PictureFile file(path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const long got = file.readSome(bytes.data() + filled, bytes.size() - filled);
    if (got < 0) fail(path, std::strerror(errno));
    if (got == 0) break;  // shrank while being read
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace usbpanel
