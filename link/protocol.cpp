// SPDX-License-Identifier: MIT
#include "link/protocol.h"

#include <algorithm>

namespace usbpanel::link {

namespace {

// Each digit shifts the value left by four bits: "1981" goes 0x1, 0x19, 0x198, 0x1981. Setting bit
// 0x20 makes letters lower case, so 'A' and 'a' both give 10. Characters are not checked, so pass
// hex digits only, at most four.
constexpr std::uint16_t hexValue(std::string_view digits) {
  std::uint16_t value = 0;
  for (const char digit : digits) {
    value = static_cast<std::uint16_t>(value * 16 + (digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10));
  }
  return value;
}
static_assert(hexValue(kPanelUsbId.substr(0, 4)) == kPanelVendorId && hexValue(kPanelUsbId.substr(5)) == kPanelProductId,
              "the panel's identity as written names the same two identifiers");

// Low byte first whatever the host's byte order: 800 (0x0320) is stored as 0x20, 0x03.
void putU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Zero bytes give 0 packets and a single byte gives 1. The count must fit in 16 bits.
std::uint16_t packetCount(std::uint32_t byteCount) {
  return static_cast<std::uint16_t>((byteCount + kPacketBytes - 1) / kPacketBytes);
}

PictureHeader composePictureHeader(const PicturePlacement& placement, const DisplaySettings& settings,
                                   std::uint32_t byteCount) {
  // Zeroed first, so the bytes not set below (6, 7 and those from 18 on) go out as 0.
  PictureHeader header{};
  header[0] = kPictureCommand;
  header[1] = 0;
  header[2] = placement.rotated;
  header[3] = settings.brightness;
  header[4] = settings.contrast;
  header[5] = settings.saturation;
  putU16(&header[8], placement.x);
  putU16(&header[10], placement.y);
  putU16(&header[12], placement.width);
  putU16(&header[14], placement.height);
  putU16(&header[16], packetCount(byteCount));
  return header;
}

void writePictureCommand(CommandPacket& packet, const PictureHeader& header) {
  std::copy(header.begin(), header.end(), packet.begin());
}

// The settings sit at bytes 1-3 here, but at bytes 3-5 in the picture header.
void writeParameterCommand(CommandPacket& packet, const DisplaySettings& settings) {
  packet[0] = kParameterCommand;
  packet[1] = settings.brightness;
  packet[2] = settings.contrast;
  packet[3] = settings.saturation;
}

DisplaySettings reportedSettings(const StatusReport& report) { return {report[1], report[2], report[3]}; }

}  // namespace usbpanel::link
