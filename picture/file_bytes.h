#pragma once
// Reading a picture file whole into memory, for the decoders to parse from there.

#include <cstdint>
#include <string>
#include <vector>

namespace usbpanel {

// Files larger than this are refused before anything is read: no picture within the pixel budget
// needs more.
inline constexpr std::uint64_t kMaxPictureFileBytes = 1ULL << 30;

// The whole file. Anything but a regular file (a folder, a FIFO, a device) is refused without
// blocking, and a file that shrinks while it is read is read as far as it goes, never faulted on.
// Throws usbpanel::Error naming the file and the reason.
std::vector<std::uint8_t> readPictureFile(const std::string& path);

}  // namespace usbpanel
