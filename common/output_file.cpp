// SPDX-License-Identifier: MIT
#include "common/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "common/error.h"

namespace usbpanel {

namespace {

constexpr int kTemporaryNameTries = 100;

std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kLetters[pick(random)];
  return suffix;
}

// Hidden, beside the target so that the rename stays on one file system, and named after it.
std::filesystem::path temporaryNameFor(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  name.insert(name.begin(), '.');
  name += '.';
  name += randomSuffix();
  return target.parent_path() / name;
}

std::filesystem::path folderOf(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

std::string procNameOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file gets its name by a link from the descriptor: directly with the capability for
// it, else through /proc (`proc`, made beforehand: a forked child must not allocate).
int linkUnnamed(int fd, const char* proc, const std::filesystem::path& name) {
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Replacing a file takes two steps, a link of the unnamed file to a hidden name and a rename of that
// over the target; a SIGKILL between them would leave the hidden name. So a child takes both: a kill
// of this process does not stop it, and it holds this process's descriptors until it is done, so
// that one who waits for them to close finds the folder as it is left. Its signals are blocked
// from before it exists. 0, or the errno of the link, or kRenameFailed plus that of the rename.
constexpr int kRenameFailed = 0x80;

int linkAndRenameInChild(int fd, const std::filesystem::path& hidden, const std::filesystem::path& target) {
  const std::string proc = procNameOf(fd);
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t child = ::fork();
  if (child == 0) {
    if (linkUnnamed(fd, proc.c_str(), hidden) != 0) ::_exit(errno & 0x7f);
    if (::rename(hidden.c_str(), target.c_str()) != 0) {
      const int error = errno;
      ::unlink(hidden.c_str());
      ::_exit(kRenameFailed | (error & 0x7f));
    }
    ::_exit(0);
  }
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) return forkError;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& target, std::string named)
    : named_(std::move(named)), shown_(target), target_(resolveOutputTarget(target, named_)) {
  switch (target_.kind) {
    case OutputKind::descriptor:
      fd_ = target_.descriptor;
      ownsFd_ = false;
      return;
    case OutputKind::stream:
      // A FIFO's open waits for its reader, as a shell's redirection does.
      fd_ = ::open(target_.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) fail(std::strerror(errno));
      return;
    case OutputKind::file:
      openTemporary();
      return;
  }
}

void OutputFile::openTemporary() {
  // A new file gets 0666 through the umask, as any other; a replaced file keeps its permissions.
  const mode_t mode = target_.exists ? target_.mode : 0666;
  fd_ = ::open(folderOf(target_.path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  unnamed_ = fd_ >= 0;
  // Refused by a file system without unnamed files (EOPNOTSUPP; EISDIR from older kernels).
  if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(std::strerror(errno));
  for (int attempt = 0; fd_ < 0 && attempt < kTemporaryNameTries; ++attempt) {
    temporary_ = temporaryNameFor(target_.path);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temporary_.clear();
    fail(std::strerror(errno));
  }
  if (target_.exists && ::fchmod(fd_, mode) != 0) {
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
  if (target_.kind != OutputKind::file) {
    discard();
    return;
  }
  if (::fsync(fd_) != 0) fail(std::strerror(errno));
  putInPlace();
  const int fd = fd_;
  fd_ = -1;
  unnamed_ = false;
  if (::close(fd) != 0) fail(std::strerror(errno));
  // The rename itself is on disk only once the folder is.
  const int folder = ::open(folderOf(target_.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  const bool synced = ::fsync(folder) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(folder);
  if (!synced) fail(std::strerror(error));
}

void OutputFile::putInPlace() {
  if (unnamed_) {
    // A new name is linked at once; an existing one is replaced by a rename, which needs a name.
    if (!target_.exists && linkUnnamed(fd_, procNameOf(fd_).c_str(), target_.path) == 0) return;
    if (errno != EEXIST && !target_.exists) fail(std::strerror(errno));
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
      const int result = linkAndRenameInChild(fd_, temporaryNameFor(target_.path), target_.path);
      if (result == 0) return;
      if (result != EEXIST) fail(std::strerror(result & ~kRenameFailed));
    }
    fail(std::strerror(EEXIST));
  }
  if (::rename(temporary_.c_str(), target_.path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    fail(std::strerror(error));
  }
  temporary_.clear();
}

void OutputFile::fail(const std::string& reason) const { throw Error(cannotWriteText(shown_, named_) + reason); }

void OutputFile::discard() noexcept {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
  unnamed_ = false;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void writeOutputFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, std::string named) {
  OutputFile file(target, std::move(named));
  file.write(bytes);
  file.commit();
}

}  // namespace usbpanel
