// SPDX-License-Identifier: MIT
#pragma once
// How large a decoded picture may be. Opening keeps the old picture, the new one and its rotation in
// memory at once, so three pictures of this size must stay well inside 1 GiB.

#include <cstddef>
#include <cstdint>

namespace usbpanel {

inline constexpr std::size_t kMaxPicturePixels = std::size_t{64} * 1024 * 1024;  // 192 MiB as 24-bit

// Each scan of a progressive JPEG decodes every block of its components again, and a scan can be a
// few bytes long. Its scans are held to this many blocks in all: more than the usual progression
// costs for the largest picture libjpeg's memory limit lets through (about 4 million blocks, at
// most 25 million decoded), and about two seconds of work at worst.
inline constexpr std::uint64_t kMaxJpegScanBlocks = std::uint64_t{1} << 25;

}  // namespace usbpanel
