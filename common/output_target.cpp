// SPDX-License-Identifier: MIT
#include "common/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

namespace usbpanel {

namespace {

// As the kernel's own limit on links followed in one name.
constexpr int kMostLinksFollowed = 40;

// Only a complete number after the prefix counts: "/dev/fd/3" gives 3, while "/dev/fd/3x", a bare
// "/dev/fd/" or a number too large for int gives nullopt and is then handled as an ordinary path.
std::optional<int> descriptorNamed(const std::string& name) {
  if (name == "-" || name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return number;
  }
  return std::nullopt;
}

// Null means the kind may be written: regular files, character devices and FIFOs pass.
const char* refusedKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return nullptr;
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& named, const std::string& reason) {
  throw Error(cannotWriteText(path, named) + reason);
}

// Where a chain of symbolic links ends, whether or not anything is there.
std::filesystem::path followLinks(const std::filesystem::path& path, const std::string& named) {
  std::filesystem::path at = path;
  // Forty links are followed and the name they reach is still checked; if that is a link too, the
  // walk ends in ELOOP.
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    struct stat info {};
    // Any lstat failure ends the walk here, so a dangling link gives the missing name; the
    // caller's stat then tells a new name from a real error.
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    // Some links, such as those in /proc, report size 0, hence the 4096. A link to "out.png"
    // reports 7, gets 8 bytes and is cut back to 7, as readlink adds no terminator.
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
    if (length < 0) fail(path, named, std::strerror(errno));
    target.resize(static_cast<std::size_t>(length));
    const std::filesystem::path next(target);
    // A relative link counts from its own folder: /a/link to b/out leads to /a/b/out.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  fail(path, named, std::strerror(ELOOP));
}

// Inode numbers are unique only within one file system, so the device belongs to the comparison.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};

std::optional<FileIdentity> identityOf(const OutputTarget& target) {
  struct stat info {};
  const int result = target.kind == OutputKind::descriptor ? ::fstat(target.descriptor, &info)
                                                          : ::stat(target.path.c_str(), &info);
  if (result != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

std::string cannotWriteText(const std::filesystem::path& path, const std::string& named) {
  return "Cannot write " + (named.empty() ? std::string() : named + " ") + "'" + path.string() + "': ";
}

OutputTarget resolveOutputTarget(const std::filesystem::path& path, const std::string& named) {
  OutputTarget target;
  if (const std::optional<int> descriptor = descriptorNamed(path.string())) {
    // F_GETFD changes nothing and fails only on a descriptor that is not open, so a bad number is
    // caught before any write.
    if (::fcntl(*descriptor, F_GETFD) < 0) fail(path, named, std::strerror(EBADF));
    target.kind = OutputKind::descriptor;
    target.descriptor = *descriptor;
    return target;
  }
  target.path = followLinks(path, named);
  struct stat info {};
  if (::stat(target.path.c_str(), &info) != 0) {
    // A missing parent folder gives ENOENT too; it passes as a new name and fails when the
    // temporary is opened.
    if (errno != ENOENT) fail(path, named, std::strerror(errno));
    return target;  // a new name
  }
  if (const char* kind = refusedKind(info.st_mode)) {
    throw OutputRefused(cannotWriteText(path, named) + "it is " + kind + ", not a file, and is left as it is");
  }
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    target.kind = OutputKind::stream;
    return target;
  }
  target.exists = true;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
  target.mode = info.st_mode & 07777;
  return target;
}

void refuseInputAsOutput(const std::filesystem::path& path, const std::vector<std::string>& inputs,
                         const std::string& named) {
  // For a descriptor the identity comes from fstat, so standard output redirected onto an input
  // picture is caught as well.
  const std::optional<FileIdentity> output = identityOf(resolveOutputTarget(path, named));
  // A new name has no identity yet, so it cannot be one of the inputs.
  if (!output) return;
  for (const std::string& input : inputs) {
    struct stat info {};
    if (input == "-" || ::stat(input.c_str(), &info) != 0) continue;
    if (info.st_dev == output->device && info.st_ino == output->inode) {
      throw OutputRefused(cannotWriteText(path, named) + "it is the picture '" + input +
                          "' itself, which is left as it is");
    }
  }
}

}  // namespace usbpanel
