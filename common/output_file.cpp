// SPDX-License-Identifier: MIT
#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "common/error.h"

namespace usbpanel {

namespace {

constexpr int kTemporaryNameTries = 100;

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kLetters[pick(random)];
  return suffix;
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& target, std::string named)
    : named_(std::move(named)), target_(target) {
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    fail(std::string("it is ") + kindOf(info.st_mode) + ", not a regular file, and is left as it is");
  }
  std::error_code ignored;
  if (exists && std::filesystem::is_symlink(target, ignored)) {
    const std::filesystem::path linked = std::filesystem::canonical(target, ignored);
    if (!linked.empty()) target_ = linked;
  }

  // Beside the target, so that the rename stays on one file system; hidden, and named after it.
  const std::filesystem::path folder = target_.parent_path();
  std::string stem = target_.filename().string();
  stem.insert(stem.begin(), '.');
  stem += '.';
  // A new file gets 0666 through the umask, as any other; a replaced file keeps its permissions.
  const mode_t mode = exists ? (info.st_mode & 07777) : 0666;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary_ = folder / (stem + randomSuffix());
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temporary_.clear();
    fail(std::strerror(errno));
  }
  if (exists && ::fchmod(fd_, mode) != 0) {
    const int error = errno;
    discard();  // no destructor runs for an object whose constructor throws
    fail(std::strerror(error));
  }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) fail("it is already closed");
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(std::strerror(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

void OutputFile::commit() {
  if (fd_ < 0) fail("it is already closed");
  if (::fsync(fd_) != 0) fail(std::strerror(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(std::strerror(errno));
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(std::strerror(errno));
  temporary_.clear();
}

void OutputFile::fail(const std::string& reason) const {
  throw Error("Cannot write " + (named_.empty() ? std::string() : named_ + " ") + "'" + target_.string() +
              "': " + reason);
}

void OutputFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void writeOutputFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, std::string named) {
  OutputFile file(target, std::move(named));
  file.write(bytes);
  file.commit();
}

}  // namespace usbpanel
