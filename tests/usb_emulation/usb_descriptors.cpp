// SPDX-License-Identifier: MIT
#include "usb_emulation/usb_descriptors.h"

#include <set>

namespace usbpanel::testing {
namespace {

// Builds the descriptor bytes of an emulated device in one growing vector: an 18-byte device
// descriptor, a configuration header, then each interface setting followed by its endpoints. The
// two shorter entry points only fill in arguments and end in the overload that takes interfaces,
// so the layout is decided in one place. The configuration header carries the length of everything
// after it, so sizes are summed before any interface is written.
constexpr std::uint8_t kDeviceDescriptorType = 0x01;
constexpr std::uint8_t kConfigurationDescriptorType = 0x02;
constexpr std::uint8_t kInterfaceDescriptorType = 0x04;
constexpr std::uint8_t kEndpointDescriptorType = 0x05;
constexpr std::uint8_t kConfigurationBytes = 9;
constexpr std::uint8_t kInterfaceBytes = 9;
constexpr std::uint8_t kEndpointBytes = 7;
constexpr std::uint8_t kVendorClass = 0xFF;

// Low byte first, as USB sends multi-byte fields: 0x1981 goes out as 0x81, 0x19.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

std::vector<std::uint8_t> usbDescriptors(std::uint16_t vendorId, std::uint16_t productId,
                                         const std::vector<InterfaceDescriptor>& interfaces) {
  // Device: USB 2.0, class in the interface, control packets of 64, one configuration.
  std::vector<std::uint8_t> out = {18, kDeviceDescriptorType};
  put16(out, 0x0200);
  out.insert(out.end(), {0x00, 0x00, 0x00, 64});
  put16(out, vendorId);
  put16(out, productId);
  put16(out, 0x0100);                   // bcdDevice
  out.insert(out.end(), {0, 0, 0, 1});  // no strings, one configuration

  // Configuration 1: bus powered, 500 mA.
  std::size_t total = kConfigurationBytes;
  // A set, because alternate settings of one interface repeat its number: settings 0 and 1 of
  // interface 0 add two descriptors to the total but count as one interface.
  std::set<std::uint8_t> numbers;
  for (const InterfaceDescriptor& interface : interfaces) {
    // For the panel's two endpoints the total is 9 + 9 + 7 * 2 = 32; the 18 device bytes are not
    // part of it.
    total += kInterfaceBytes + kEndpointBytes * interface.endpoints.size();
    numbers.insert(interface.number);
  }
  out.insert(out.end(), {kConfigurationBytes, kConfigurationDescriptorType});
  put16(out, static_cast<std::uint16_t>(total));
  // The last byte counts in units of 2 mA, so 250 means 500 mA.
  out.insert(out.end(), {static_cast<std::uint8_t>(numbers.size()), 1, 0, 0x80, 250});

  for (const InterfaceDescriptor& interface : interfaces) {
    // Vendor class.
    out.insert(out.end(), {kInterfaceBytes, kInterfaceDescriptorType, interface.number, interface.alternateSetting,
                           static_cast<std::uint8_t>(interface.endpoints.size()), kVendorClass, 0, 0, 0});
    for (const EndpointDescriptor& endpoint : interface.endpoints) {
      out.insert(out.end(), {kEndpointBytes, kEndpointDescriptorType, endpoint.address, endpoint.attributes});
      put16(out, endpoint.maxPacketSize);
      out.push_back(endpoint.attributes == kInterruptEndpoint ? 1 : 0);  // bInterval
    }
  }
  return out;
}

std::vector<std::uint8_t> usbDescriptors(std::uint16_t vendorId, std::uint16_t productId,
                                         const std::vector<EndpointDescriptor>& endpoints) {
  return usbDescriptors(vendorId, productId, std::vector<InterfaceDescriptor>{{0, 0, endpoints}});
}

std::vector<std::uint8_t> panelDescriptors(std::uint16_t vendorId, std::uint16_t productId) {
  return usbDescriptors(vendorId, productId, {{kPanelIn, kBulkEndpoint, 512}, {kPanelOut, kBulkEndpoint, 512}});
}

}  // namespace usbpanel::testing
