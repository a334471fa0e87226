// SPDX-License-Identifier: MIT
#include "link/libusb/libusb_open_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "link/libusb/libusb_library.h"

namespace usbpanel::link {
namespace {

// Both numbers are zero-padded to three digits, as the usbfs nodes are named: bus 1, device 7
// gives /dev/bus/usb/001/007.
std::string deviceNodePath(int bus, int address) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", bus, address);
  return path;
}

// A phrase for the middle of a sentence, hence the small first letter and no full stop.
std::string panelAt(const OpenError& error) {
  return "the panel on USB bus " + std::to_string(error.bus) + ", device " + std::to_string(error.address);
}

// The empty name needs its own test, since find_first_not_of gives npos for it too.
bool allDigits(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

OpenFailure openFailureFor(int libusbError) {
  switch (libusbError) {
    case LIBUSB_SUCCESS: return OpenFailure::none;
    case LIBUSB_ERROR_ACCESS: return OpenFailure::permission;
    case LIBUSB_ERROR_BUSY: return OpenFailure::busy;
    case LIBUSB_ERROR_NO_DEVICE: return OpenFailure::gone;
    default: return OpenFailure::other;
  }
}

// The kind of failure is decided first and the step only for what is left: a busy error at the
// claim names the holder, while an I/O error there gives "Cannot claim interface".
std::string describeOpenError(const OpenError& error) {
  const std::string reason = libusb().strerror(error.code);
  const std::string panel = panelAt(error);
  switch (openFailureFor(error.code)) {
    case OpenFailure::none: return {};
    case OpenFailure::permission:
      // The fix (the udev rule) is the caller's to give, once: see session/open_diagnosis.h.
      return "Cannot open " + panel + ": " + reason + ". This user may not write " +
             deviceNodePath(error.bus, error.address) + ".";
    case OpenFailure::busy: {
      // Looked up only for a busy device, as it walks all of /proc; an empty answer selects the
      // general wording below.
      const std::string holder = deviceNodeHolder(error.bus, error.address);
      return "Interface 0 of " + panel + " is in use by " + (holder.empty() ? "another program" : holder) + ": " +
             reason + ". Close " + (holder.empty() ? "the program that holds it" : "it") + " and try again.";
    }
    case OpenFailure::gone:
      return "Cannot open " + panel + ": " + reason + ". It was disconnected; plug it in again.";
    case OpenFailure::other: break;
  }
  // Only OpenFailure::other gets here; the other kinds have returned above.
  switch (error.step) {
    case OpenStep::claim: return "Cannot claim interface " + std::to_string(error.interface) + " of " + panel + ": " + reason + ".";
    case OpenStep::configuration: return "Cannot read the active configuration of " + panel + ": " + reason + ".";
    case OpenStep::find:
    case OpenStep::open: break;
  }
  return "Cannot open " + panel + ": " + reason + ".";
}

// Gives the first other process found with the node open. Empty means none was found, not that
// none exists: the descriptors of other users' processes are usually unreadable without
// privileges.
std::string deviceNodeHolder(int bus, int address) {
  namespace fs = std::filesystem;
  // Compared as the same file, not by name: the node may be reached through a link.
  struct stat node {};
  if (::stat(deviceNodePath(bus, address).c_str(), &node) != 0) return {};
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  // Processes come and go while this runs: every step takes an error code and none throws.
  for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
    const std::string pid = process->path().filename();
    if (!allDigits(pid) || pid == self) continue;
    // Kept apart from ec, so that an unreadable fd directory ends only this process's scan and not
    // the walk over /proc.
    std::error_code fdError;
    for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
      struct stat target {};
      // stat follows the descriptor's link to the open file; device and inode number together
      // identify it.
      if (::stat(fd->path().c_str(), &target) != 0 || target.st_dev != node.st_dev || target.st_ino != node.st_ino) {
        continue;
      }
      std::string name;
      // If the process has ended by now, the name stays empty and the pid alone identifies it.
      std::getline(std::ifstream(process->path() / "comm"), name);
      return "process '" + name + "' (pid " + pid + ")";
    }
  }
  return {};
}

}  // namespace usbpanel::link
