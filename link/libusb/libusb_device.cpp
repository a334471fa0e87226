// SPDX-License-Identifier: MIT
#include "link/libusb/libusb_device.h"

#include <optional>
#include <string>
#include <utility>

#include "link/protocol.h"
#include "link/libusb/libusb_library.h"

namespace usbpanel::link {
namespace {

constexpr std::uint8_t kControlEndpointAddress = 0;
// GET_INTERFACE is answered at once by a working device; one that does not answer is taken to be in
// setting 0, where a configured interface starts.
constexpr unsigned kGetInterfaceTimeoutMs = 500;

struct ConfigFree {
  void operator()(libusb_config_descriptor* config) const { libusb().free_config_descriptor(config); }
};

UsbSpeed speedOf(int speed) {
  switch (speed) {
    case LIBUSB_SPEED_LOW: return UsbSpeed::low;
    case LIBUSB_SPEED_FULL: return UsbSpeed::full;
    case LIBUSB_SPEED_HIGH: return UsbSpeed::high;
    case LIBUSB_SPEED_SUPER:
    case LIBUSB_SPEED_SUPER_PLUS: return UsbSpeed::super;
    default: return UsbSpeed::unknown;
  }
}

std::optional<libusb_transfer_type> transferTypeOf(const libusb_endpoint_descriptor& endpoint) {
  switch (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) {
    case LIBUSB_TRANSFER_TYPE_BULK: return LIBUSB_TRANSFER_TYPE_BULK;
    case LIBUSB_TRANSFER_TYPE_INTERRUPT: return LIBUSB_TRANSFER_TYPE_INTERRUPT;
    default: return std::nullopt;
  }
}

// The interface's current alternate setting, as the device tells it.
// "1-2.3": the bus, then the port on each hub from the root down; empty for a root hub.
std::string portPathOf(libusb_device* device) {
  std::uint8_t ports[7];  // USB allows at most seven tiers
  const int depth = libusb().get_port_numbers(device, ports, sizeof ports);
  if (depth <= 0) return {};
  std::string path = std::to_string(libusb().get_bus_number(device));
  for (int i = 0; i < depth; ++i) {
    path += i == 0 ? '-' : '.';
    path += std::to_string(ports[i]);
  }
  return path;
}

// The device's serial number string; empty when it has none or it cannot be read.
std::string serialNumberOf(libusb_device* device, libusb_device_handle* handle) {
  libusb_device_descriptor descriptor{};
  if (libusb().get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || descriptor.iSerialNumber == 0) return {};
  unsigned char text[256];
  const int length = libusb().get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text, sizeof text);
  return length > 0 ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)) : std::string();
}

int currentAlternateSetting(libusb_device_handle* handle, int interface) {
  unsigned char setting = 0;
  const int rc = libusb().control_transfer(
      handle,
      static_cast<std::uint8_t>(LIBUSB_ENDPOINT_IN) | static_cast<std::uint8_t>(LIBUSB_REQUEST_TYPE_STANDARD) |
          static_cast<std::uint8_t>(LIBUSB_RECIPIENT_INTERFACE),
      LIBUSB_REQUEST_GET_INTERFACE, 0, static_cast<std::uint16_t>(interface), &setting, 1, kGetInterfaceTimeoutMs);
  return rc == 1 ? setting : 0;
}

const libusb_interface_descriptor* settingOf(const libusb_interface& interface, int alternate) {
  for (int a = 0; a < interface.num_altsetting; ++a) {
    if (interface.altsetting[a].bAlternateSetting == alternate) return &interface.altsetting[a];
  }
  return nullptr;
}

}  // namespace

LibusbDevice::LibusbDevice(std::shared_ptr<LibusbContext> context) : context_(std::move(context)) {}

LibusbDevice::~LibusbDevice() { close(); }

int LibusbDevice::deviceCount() {
  // Decided on the device descriptor that libusb keeps from enumeration: nothing is opened here.
  std::vector<DevicePtr> panels;
  libusb_device** list = nullptr;
  const ssize_t count = libusb().get_device_list(context_->get(), &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb().get_device_descriptor(list[i], &descriptor) == LIBUSB_SUCCESS &&
        descriptor.idVendor == kPanelVendorId && descriptor.idProduct == kPanelProductId) {
      panels.emplace_back(libusb().ref_device(list[i]));
    }
  }
  if (list != nullptr) libusb().free_device_list(list, 1);
  candidates_ = std::move(panels);
  counted_ = true;
  return static_cast<int>(candidates_.size());
}

bool LibusbDevice::open(int index) {
  close();
  failed_ = false;
  if (!counted_) deviceCount();
  if (index < 0 || static_cast<std::size_t>(index) >= candidates_.size()) {
    lastError_ = {};
    return fail(OpenStep::find, LIBUSB_ERROR_NO_DEVICE);
  }
  libusb_device* device = candidates_[static_cast<std::size_t>(index)].get();
  // Known without opening, and kept after a failed open so that the failure can say which device.
  info_ = {libusb().get_bus_number(device), libusb().get_device_address(device), speedOf(libusb().get_device_speed(device)),
           portPathOf(device)};
  lastError_.bus = info_.bus;
  lastError_.address = info_.address;

  libusb_device_handle* handle = nullptr;
  if (const int rc = libusb().open(device, &handle); rc != LIBUSB_SUCCESS) return fail(OpenStep::open, rc);
  // Read before the claim, so that a panel another program holds still names itself.
  info_.serial = serialNumberOf(device, handle);
  libusb_config_descriptor* raw = nullptr;
  if (const int rc = libusb().get_active_config_descriptor(device, &raw); rc != LIBUSB_SUCCESS) {
    libusb().close(handle);
    return fail(OpenStep::configuration, rc);
  }
  const std::unique_ptr<libusb_config_descriptor, ConfigFree> config(raw);
  // The link talks on the configuration's first interface; a device without one offers no endpoints.
  const libusb_interface* interface =
      config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0 ? &config->interface[0] : nullptr;
  if (interface != nullptr) {
    const int number = interface->altsetting[0].bInterfaceNumber;
    // A kernel driver bound to the interface is set aside for the link and given it back at release.
    libusb().set_auto_detach_kernel_driver(handle, 1);
    if (const int rc = libusb().claim_interface(handle, number); rc != LIBUSB_SUCCESS) {
      libusb().close(handle);
      lastError_.interface = number;
      return fail(OpenStep::claim, rc);
    }
    interface_ = number;
  }
  handle_ = handle;
  device_.reset(libusb().ref_device(device));
  listEndpoints(interface);

  libusb_device_descriptor descriptor{};
  libusb().get_device_descriptor(device, &descriptor);
  vendorId_ = descriptor.idVendor;
  productId_ = descriptor.idProduct;
  return true;
}

void LibusbDevice::listEndpoints(const libusb_interface* interface) {
  LibusbContext& context = *context_;
  endpoints_.push_back(std::make_unique<LibusbEndpoint>(context, handle_, kControlEndpointAddress, std::nullopt));
  if (interface == nullptr) return;
  const libusb_interface_descriptor* setting = settingOf(*interface, currentAlternateSetting(handle_, interface_));
  if (setting == nullptr) setting = &interface->altsetting[0];
  for (int i = 0; i < setting->bNumEndpoints; ++i) {
    const libusb_endpoint_descriptor& endpoint = setting->endpoint[i];
    endpoints_.push_back(
        std::make_unique<LibusbEndpoint>(context, handle_, endpoint.bEndpointAddress, transferTypeOf(endpoint)));
  }
}

bool LibusbDevice::fail(OpenStep step, int code) {
  lastError_.step = step;
  lastError_.code = code;
  failed_ = true;
  return false;
}

OpenFailure LibusbDevice::lastOpenFailure() const {
  return failed_ ? openFailureFor(lastError_.code) : OpenFailure::none;
}

std::string LibusbDevice::lastOpenDetail() const {
  if (!failed_) return {};
  if (lastError_.step == OpenStep::find) {
    return std::string("No panel is left at that position of the search: ") + libusb().strerror(lastError_.code) +
           ". It was unplugged; plug it in again.";
  }
  return describeOpenError(lastError_);
}

std::vector<UsbEndpoint*> LibusbDevice::endpoints() {
  std::vector<UsbEndpoint*> list;
  list.reserve(endpoints_.size());
  for (const auto& endpoint : endpoints_) list.push_back(endpoint.get());
  return list;
}

void LibusbDevice::close() {
  // No transfer may be in flight when the handle goes: libusb would complete it into freed memory.
  for (const auto& endpoint : endpoints_) endpoint->cancelAll();
  endpoints_.clear();
  if (handle_ != nullptr) {
    if (interface_ >= 0) libusb().release_interface(handle_, interface_);
    libusb().close(handle_);
    handle_ = nullptr;
  }
  interface_ = -1;
  device_.reset();
  vendorId_ = 0;
  productId_ = 0;
  info_ = {};
}

}  // namespace usbpanel::link
