// SPDX-License-Identifier: MIT
#pragma once
// The fixed-size buffers that cross the USB cable.

#include <array>
#include <cstddef>
#include <cstdint>

namespace usbpanel {

// The panel's packet: a command goes as one, and the picture command counts its stream in them.
inline constexpr std::size_t kPacketBytes = 64;
inline constexpr std::size_t kPictureHeaderBytes = 28;
inline constexpr std::size_t kStatusReportBytes = 64;

// The one 64-byte packet sent whole to the out endpoint; each command writes only its own bytes.
using CommandPacket = std::array<std::uint8_t, kPacketBytes>;
// The 28 bytes of the picture command, copied to the front of the CommandPacket.
using PictureHeader = std::array<std::uint8_t, kPictureHeaderBytes>;
// Up to 64 bytes read from the in endpoint; bytes 1-3 are the panel's settings.
using StatusReport = std::array<std::uint8_t, kStatusReportBytes>;

}  // namespace usbpanel
