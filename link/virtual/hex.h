// SPDX-License-Identifier: MIT
#pragma once
// Bytes as lower-case hexadecimal, two digits each, for the transcript.

#include <cstdint>
#include <span>
#include <string>

namespace usbpanel::link {

std::string toHex(std::span<const std::uint8_t> bytes);

}  // namespace usbpanel::link
