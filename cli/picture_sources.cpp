// SPDX-License-Identifier: MIT
#include "cli/picture_sources.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <usbpanel/files.h>

#include "cli/cli_failure.h"

namespace usbpanel::cli {

namespace {

// Gathers the pictures for a send into sources that each have a path to read and a name to show.
// Files keep their own path, while standard input and patterns are copied into memory files
// reached through /proc/self/fd, so prepareSource can read them all alike and as often as needed.
// Those paths work only while the PictureSources object holds the descriptors open.
constexpr std::size_t kReadPieceBytes = 1 << 16;

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void writeAll(int fd, const std::uint8_t* bytes, std::size_t length, const char* what) {
  // A write may take less than it was given: if 4096 of 65536 bytes go out, the loop carries on
  // with the remaining 61440. One interrupted by a signal is tried again.
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw CliFailure(kExitFailed, std::string("Cannot keep ") + what + ": " + std::strerror(errno));
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// As it is read, piece by piece: a picture in memory once, in the kernel's pages, never in ours.
void copyStandardInput(int into) {
  std::vector<std::uint8_t> piece(kReadPieceBytes);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t length = ::read(STDIN_FILENO, piece.data(), piece.size());
    if (length == 0) return;
    if (length < 0) {
      if (errno == EINTR) continue;
      throw CliFailure(kExitFailed, std::string("Cannot read standard input: ") + std::strerror(errno));
    }
    total += static_cast<std::uint64_t>(length);
    // Checked before the piece is written, so the memory file never grows past the limit. The
    // shift turns bytes into MiB for the message: 67108864 gives 64.
    if (total > mostPictureFileBytes()) {
      throw CliFailure(kExitUsage, "Standard input holds more than a picture file may (" +
                                       std::to_string(mostPictureFileBytes() >> 20) + " MiB)");
    }
    writeAll(into, piece.data(), static_cast<std::size_t>(length), "standard input");
  }
}

}  // namespace

PictureSources::PictureSources(const std::vector<std::string>& paths, const std::vector<std::string>& patterns) {
  // Standard input can be read to its end only once; a second "-" would find nothing left.
  if (std::count(paths.begin(), paths.end(), "-") > 1) {
    throw CliFailure(kExitUsage, "Standard input (-) can be given only once");
  }
  for (const std::string& path : paths) {
    if (path != "-") {
      // Refused before anything is sent; a file that cannot be opened yet is left for its turn.
      try {
        refuseNonPicture(path, "'" + path + "'");
      } catch (const PanelError& error) {
        // Only ErrorCode::failed is let pass; any other code stops the command here.
        if (error.code() != ErrorCode::failed) throw CliFailure(error);
      }
      sources_.push_back({path, path});
      continue;
    }
    const int fd = memoryFile("standard input");
    copyStandardInput(fd);
    sources_.push_back({procPath(fd), "standard input"});
    try {
      refuseNonPicture(sources_.back().path, "Standard input");
    } catch (const PanelError& error) {
      throw CliFailure(error);
    }
  }
  // Patterns follow all the paths, whatever their order on the command line.
  for (const std::string& name : patterns) {
    std::vector<std::uint8_t> bmp;
    try {
      bmp = patternBmp(name);
    } catch (const PanelError& error) {
      throw CliFailure(error);
    }
    const int fd = memoryFile(name.c_str());
    writeAll(fd, bmp.data(), bmp.size(), ("pattern " + name).c_str());
    sources_.push_back({procPath(fd), "pattern " + name});
  }
}

PictureSources::MemoryFiles::~MemoryFiles() {
  for (const int fd : fds) ::close(fd);
}

int PictureSources::memoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) throw CliFailure(kExitFailed, std::string("Cannot make a file in memory: ") + std::strerror(errno));
  // From here memoryFiles_ owns the descriptor, and closes it even when the constructor throws
  // later on.
  memoryFiles_.fds.push_back(fd);
  return fd;
}

FittedPicture prepareSource(const PictureSource& source, PictureRequest options) {
  options.path = source.path;
  try {
    return preparePicture(options);
  } catch (const CliFailure& failure) {
    // An ordinary file is shown under its own path, so its message needs no change.
    if (source.path == source.shownAs) throw;
    std::string message = failure.what();
    bool named = false;
    // Each search starts again at the front, so the shown name must not contain the path, or the
    // loop would not end. With "standard input" for /proc/self/fd/5 it ends once the last mention
    // is replaced.
    for (std::size_t at; (at = message.find(source.path)) != std::string::npos; named = true) {
      message.replace(at, source.path.size(), source.shownAs);
    }
    throw CliFailure(failure.code(), named ? message : source.shownAs + ": " + message);
  }
}

}  // namespace usbpanel::cli
