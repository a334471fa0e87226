// SPDX-License-Identifier: MIT
#pragma once
// The byte layouts that cross the USB cable between the tool and the panel.

#include <cstdint>
#include <string_view>

#include "common/display_settings.h"
#include "common/packets.h"
#include "common/picture_placement.h"

namespace usbpanel::link {

inline constexpr std::uint16_t kPanelVendorId = 0x1981;
inline constexpr std::uint16_t kPanelProductId = 0x1112;
// The two identifiers as the operator reads them (lsusb, udev), in every message that names the panel.
inline constexpr std::string_view kPanelUsbId = "1981:1112";

inline constexpr std::uint8_t kParameterCommand = 1;
inline constexpr std::uint8_t kPictureCommand = 2;
inline constexpr std::uint8_t kProbeByte = 0;
inline constexpr std::uint32_t kStreamChunkBytes = 16384;

// The stream's size in packets (kPacketBytes), rounded up.
std::uint16_t packetCount(std::uint32_t byteCount);

PictureHeader composePictureHeader(const PicturePlacement& placement, const DisplaySettings& settings,
                                   std::uint32_t byteCount);

// Bytes 0-27 of the packet become the header; bytes 28-63 keep what they held.
void writePictureCommand(CommandPacket& packet, const PictureHeader& header);
// Bytes 0-3 become the parameter command; bytes 4-63 keep what the previous command left.
void writeParameterCommand(CommandPacket& packet, const DisplaySettings& settings);

DisplaySettings reportedSettings(const StatusReport& report);

}  // namespace usbpanel::link
