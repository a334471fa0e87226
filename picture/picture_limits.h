#pragma once
// How large a decoded picture may be. Opening keeps the old picture, the new one and its rotation in
// memory at once, so three pictures of this size must stay well inside 1 GiB.

#include <cstddef>

namespace usbpanel {

inline constexpr std::size_t kMaxPicturePixels = std::size_t{64} * 1024 * 1024;  // 192 MiB as 24-bit

}  // namespace usbpanel
