// SPDX-License-Identifier: MIT
#pragma once
// The USB kit as the link needs it: a device object that counts, opens and describes the devices of
// the panel's class, and endpoints that carry one asynchronous transfer at a time.
// The libusb back end and the virtual panel implement it; nothing else knows which one is in use.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace usbpanel::link {

// What a started transfer is known by until it is completed.
struct TransferContext {
  std::uint64_t id = 0;
  bool refused = false;  // the request was refused when it was started
};

class UsbEndpoint {
 public:
  virtual ~UsbEndpoint() = default;

  virtual std::uint8_t address() const = 0;  // bit 7 set for an in endpoint

  // Puts the request on its way: an out transfer sends all of `buffer`, an in transfer reads at most
  // its size. `buffer` must stay alive and unchanged until the transfer has been completed: the back
  // end may hand it to the device as it is. A refused request is known by its context.
  virtual TransferContext startTransfer(std::span<std::uint8_t> buffer) = 0;
  // True as soon as the transfer has completed within `timeout`; false when the time is up, and at
  // once when the request was refused.
  virtual bool waitForTransfer(const TransferContext& context, std::chrono::milliseconds timeout) = 0;
  // Stops the transfer still under way and returns once the cancellation has taken effect; does
  // nothing to one that completed or was refused.
  virtual void cancelTransfer(const TransferContext& context) = 0;
  // For a transfer whose wait said it completed, or that was cancelled: then it does not wait.
  // Success only when the transfer completed without error; `length` comes back as the number of
  // bytes moved (0 when refused). Releases the context. One still under way is a caller's slip: it
  // is stopped first, waiting as cancelTransfer does, and fails, so that the buffer is never left
  // to the device. A transfer that failed with a stall has its endpoint's halt cleared here, so that
  // the next transfer on it can go (the probe's failure, say, is let go by the link).
  virtual bool completeTransfer(const TransferContext& context, std::size_t& length) = 0;
  // Clears a halt (the STALL a device answers with until told otherwise) so that transfers on the
  // endpoint go again; does no harm on one that is not halted. False when the request failed. Only
  // while no transfer is under way on the endpoint.
  virtual bool clearHalt() = 0;
};

enum class UsbSpeed { unknown, low, full, high, super };

// Why an open failed, so that the operator can be told what to do.
enum class OpenFailure { none, permission, busy, gone, other };

struct UsbDeviceInfo {
  int bus = 0;
  int address = 0;
  UsbSpeed speed = UsbSpeed::unknown;
  std::string port{};  // the port path as the kernel names the device, e.g. "1-2.3"; empty when not known
  std::string serial{};  // the device's serial number string; empty when it has none or it is not known
};

class UsbDevice {
 public:
  virtual ~UsbDevice() = default;  // releasing the object closes the open device

  // The devices of the class present now, enumerated afresh by every call.
  virtual int deviceCount() = 0;
  // Closes the device held open, if any, then opens the one at `index` (enumeration order).
  virtual bool open(int index) = 0;
  virtual OpenFailure lastOpenFailure() const = 0;
  virtual std::string lastOpenDetail() const = 0;

  // Of the open device, from its device descriptor.
  virtual std::uint16_t vendorId() const = 0;
  virtual std::uint16_t productId() const = 0;
  virtual UsbDeviceInfo info() const = 0;
  // Position 0 the control endpoint, then the current interface's endpoints in descriptor order.
  // Valid while this object lives and keeps the same device open.
  virtual std::vector<UsbEndpoint*> endpoints() = 0;
};

// The two data endpoints of the panel that a link talks on.
struct LinkEndpoints {
  UsbEndpoint* out = nullptr;
  UsbEndpoint* in = nullptr;
};

// Makes device objects bound to the panel's class.
class UsbBackend {
 public:
  virtual ~UsbBackend() = default;
  virtual std::unique_ptr<UsbDevice> createDevice() = 0;
};

const char* speedName(UsbSpeed speed);
// Short names a script can compare ("high", "permission"), not the texts a person reads.
const char* speedKey(UsbSpeed speed);
const char* openFailureKey(OpenFailure failure);

}  // namespace usbpanel::link
