// SPDX-License-Identifier: MIT
#pragma once
// The descriptors of an emulated device, composed byte by byte as sysfs shows them: the device
// descriptor, then one configuration with its interface settings and their endpoints.

#include <cstdint>
#include <vector>

namespace usbpanel::testing {

inline constexpr std::uint8_t kBulkEndpoint = 0x02;
inline constexpr std::uint8_t kInterruptEndpoint = 0x03;

struct EndpointDescriptor {
  std::uint8_t address = 0;  // bit 7 set for in
  std::uint8_t attributes = kBulkEndpoint;
  std::uint16_t maxPacketSize = 512;
};

struct InterfaceDescriptor {
  std::uint8_t number = 0;
  std::uint8_t alternateSetting = 0;
  std::vector<EndpointDescriptor> endpoints;
};

// One configuration holding the interface settings in the order given.
std::vector<std::uint8_t> usbDescriptors(std::uint16_t vendorId, std::uint16_t productId,
                                         const std::vector<InterfaceDescriptor>& interfaces);
// One configuration with interface 0, setting 0, and these endpoints.
std::vector<std::uint8_t> usbDescriptors(std::uint16_t vendorId, std::uint16_t productId,
                                         const std::vector<EndpointDescriptor>& endpoints);

// The panel's layout: interface 0 lists bulk in 0x81, then bulk out 0x02.
inline constexpr std::uint8_t kPanelIn = 0x81;
inline constexpr std::uint8_t kPanelOut = 0x02;
inline constexpr std::uint16_t kPanelVendor = 0x1981;
inline constexpr std::uint16_t kPanelProduct = 0x1112;

std::vector<std::uint8_t> panelDescriptors(std::uint16_t vendorId = kPanelVendor,
                                           std::uint16_t productId = kPanelProduct);

}  // namespace usbpanel::testing
