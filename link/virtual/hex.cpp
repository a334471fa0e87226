// SPDX-License-Identifier: MIT
#include "link/virtual/hex.h"

namespace usbpanel::link {

// The high half of a byte comes first and leading zeros stay: 0x0a gives "0a". Empty input gives
// empty text.
std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

}  // namespace usbpanel::link
