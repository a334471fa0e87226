// SPDX-License-Identifier: MIT
// The device's side of an EmulatedUsbDevice: the usbdevfs requests of its node, on umockdev's thread.
#include "usb_emulation/emulated_usb_device.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <umockdev.h>

namespace usbpanel::testing {
namespace {

// What a current kernel on an xHCI host reports. Scatter-gather makes libusb send each bulk transfer
// as one URB; reap-after-disconnect makes it collect the dead URBs after the hang-up.
constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                        USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr int kKernelSpeedHigh = 3;  // enum usb_device_speed

usbdevfs_urb& urbOf(UMockdevIoctlData* data) { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

// tcflow() as a raw system call, so that the preload's ioctl wrapper never sees it.
void setFlow(int fd, int action) {
  if (syscall(SYS_ioctl, fd, TCXONC, action) != 0) std::perror("emulated USB device: TCXONC");
}

}  // namespace

int EmulatedUsbDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  static_cast<EmulatedUsbDevice*>(self)->handle(client);
  return TRUE;  // answered through umockdev_ioctl_client_complete
}

void EmulatedUsbDevice::onConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, void* self) {
  auto& device = *static_cast<EmulatedUsbDevice*>(self);
  std::scoped_lock lock(device.mutex_);
  ++device.opens_;
}

void EmulatedUsbDevice::release(Urb& urb) {
  if (urb.buffer != nullptr) g_object_unref(urb.buffer);
  g_object_unref(urb.urb);
  g_object_unref(urb.client);
}

void EmulatedUsbDevice::handle(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);  // borrowed
  std::scoped_lock lock(mutex_);
  ++ioctls_;
  // -1 with an errno; umockdev takes -100 for "not handled" and would run the real ioctl.
  const auto finish = [client](long result, int error) { umockdev_ioctl_client_complete(client, result, error); };
  const auto resolve = [arg](std::size_t size) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
    g_clear_error(&error);
    return data;
  };

  dropClosedClients();
  if (unplugged_ && request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY) return finish(-1, ENODEV);

  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* data = resolve(sizeof(std::uint32_t));
      if (data == nullptr) return finish(-1, EFAULT);
      std::memcpy(data->data, &kCapabilities, sizeof kCapabilities);
      finish(0, 0);
      g_object_unref(data);
      return;
    }
    case USBDEVFS_CONNECTINFO: {
      UMockdevIoctlData* data = resolve(sizeof(usbdevfs_connectinfo));
      if (data == nullptr) return finish(-1, EFAULT);
      auto& info = *reinterpret_cast<usbdevfs_connectinfo*>(data->data);
      info.devnum = static_cast<unsigned>(options_.address);
      info.slow = 0;
      finish(0, 0);
      g_object_unref(data);
      return;
    }
    case USBDEVFS_GET_SPEED: return finish(kKernelSpeedHigh, 0);
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM: {  // libusb's claim when it may set a kernel driver aside
      // Each argument starts with the interface number.
      UMockdevIoctlData* data = resolve(sizeof(unsigned));
      if (data == nullptr) return finish(-1, EFAULT);
      unsigned number = 0;
      std::memcpy(&number, data->data, sizeof number);
      g_object_unref(data);
      if (request == USBDEVFS_RELEASEINTERFACE) {
        ++releases_;
        releasedInterfaces_.push_back(number);
        return finish(0, 0);
      }
      ++claims_;
      claimedInterfaces_.push_back(number);
      return options_.claimErrno != 0 ? finish(-1, options_.claimErrno) : finish(0, 0);
    }
    case USBDEVFS_CLEAR_HALT: {
      UMockdevIoctlData* data = resolve(sizeof(unsigned));
      if (data == nullptr) return finish(-1, EFAULT);
      unsigned endpoint = 0;
      std::memcpy(&endpoint, data->data, sizeof endpoint);
      g_object_unref(data);
      halted_.erase(static_cast<std::uint8_t>(endpoint));
      ++haltClears_[static_cast<std::uint8_t>(endpoint)];
      return finish(0, 0);
    }
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_RESETEP: return finish(0, 0);
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL: return finish(-1, ENODATA);  // no kernel driver to name, set aside or give back
    case USBDEVFS_SUBMITURB: return submit(client, arg);
    case USBDEVFS_DISCARDURB: return discard(client, arg);
    case USBDEVFS_REAPURB:  // libusb only reaps without waiting; never block here
    case USBDEVFS_REAPURBNDELAY: return reap(client, arg);
    default: {
      char name[48];
      std::snprintf(name, sizeof name, "'%c' %lu (0x%08lx)", static_cast<char>(_IOC_TYPE(request)), _IOC_NR(request),
                    request);
      unhandled_.emplace_back(name);
      return finish(-1, ENOTTY);
    }
  }
}

void EmulatedUsbDevice::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  GError* error = nullptr;
  Urb urb;
  urb.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
  if (urb.urb == nullptr) {
    g_clear_error(&error);
    return umockdev_ioctl_client_complete(client, -1, EFAULT);
  }
  urb.client = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
  usbdevfs_urb& request = urbOf(urb.urb);
  if (request.buffer_length > 0) {
    urb.buffer = umockdev_ioctl_data_resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                             static_cast<std::size_t>(request.buffer_length), &error);
    if (urb.buffer == nullptr) {
      g_clear_error(&error);
      release(urb);
      return umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
  }
  lastKind_[request.endpoint] = request.type == USBDEVFS_URB_TYPE_BULK        ? UrbKind::bulk
                                : request.type == USBDEVFS_URB_TYPE_INTERRUPT ? UrbKind::interrupt
                                                                              : UrbKind::other;
  if (request.type == USBDEVFS_URB_TYPE_CONTROL) {
    answerControl(urb);
  } else if ((request.type != USBDEVFS_URB_TYPE_BULK && request.type != USBDEVFS_URB_TYPE_INTERRUPT) ||
             halted_.count(request.endpoint) != 0) {
    // Isochronous requests are not emulated: they stall, as everything on a halted endpoint does.
    request.status = -EPIPE;
    request.actual_length = 0;
    done_.push_back(urb);
  } else if (request.endpoint & 0x80) {
    pending_.push_back(urb);
  } else {
    // Out: taken whole at once.
    const std::uint8_t* bytes = urb.buffer != nullptr ? urb.buffer->data : nullptr;
    received_[request.endpoint].emplace_back(bytes, bytes + request.buffer_length);
    request.actual_length = request.buffer_length;
    request.status = 0;
    done_.push_back(urb);
    outArrived_.notify_all();
  }
  progress();
  updateDoorbell();
  umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbDevice::answerControl(Urb& urb) {
  constexpr std::size_t kSetupBytes = 8;
  constexpr std::uint8_t kStandardInterfaceIn = 0x81;
  constexpr std::uint8_t kGetInterface = 0x0A;
  usbdevfs_urb& request = urbOf(urb.urb);
  std::uint8_t* bytes = urb.buffer != nullptr ? urb.buffer->data : nullptr;
  const bool getInterface = bytes != nullptr && static_cast<std::size_t>(request.buffer_length) > kSetupBytes &&
                            bytes[0] == kStandardInterfaceIn && bytes[1] == kGetInterface;
  if (getInterface && options_.currentAlternateSetting) {
    bytes[kSetupBytes] = *options_.currentAlternateSetting;
    request.status = 0;
    request.actual_length = 1;  // the data stage only, as usbfs counts it
  } else {
    request.status = -EPIPE;
    request.actual_length = 0;
  }
  done_.push_back(urb);
}

void EmulatedUsbDevice::discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  // The argument is the host's URB pointer itself.
  const auto address = *reinterpret_cast<unsigned long*>(arg->data);
  const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Urb& urb) {
    return urb.client == client && urb.urb->client_addr == address;
  });
  if (it == pending_.end()) return umockdev_ioctl_client_complete(client, -1, EINVAL);  // completed already
  ++discards_;
  urbOf(it->urb).status = -ENOENT;  // what the kernel reports for a killed URB
  urbOf(it->urb).actual_length = 0;
  done_.push_back(*it);
  pending_.erase(it);
  updateDoorbell();
  umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbDevice::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  progress();
  const auto it = std::find_if(done_.begin(), done_.end(), [client](const Urb& urb) { return urb.client == client; });
  if (it == done_.end()) {
    updateDoorbell();
    return umockdev_ioctl_client_complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
  }
  GError* error = nullptr;
  UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
  if (pointer == nullptr) {
    g_clear_error(&error);
    return umockdev_ioctl_client_complete(client, -1, EFAULT);
  }
  Urb urb = *it;
  done_.erase(it);
  updateDoorbell();
  // Pointing the host's pointer at its own URB; completing writes our copy (status, length, data)
  // back into the host's memory.
  umockdev_ioctl_data_set_ptr(pointer, 0, urb.urb);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(pointer);
  release(urb);
}

std::optional<std::vector<std::uint8_t>> EmulatedUsbDevice::takeAnswer(std::uint8_t endpoint) {
  if (auto queued = queuedIn_.find(endpoint); queued != queuedIn_.end() && !queued->second.empty()) {
    std::vector<std::uint8_t> answer = std::move(queued->second.front());
    queued->second.pop_front();
    return answer;
  }
  if (auto standing = standingIn_.find(endpoint); standing != standingIn_.end()) return standing->second;
  return std::nullopt;
}

bool EmulatedUsbDevice::hasAnswer(std::uint8_t endpoint) const {
  const auto queued = queuedIn_.find(endpoint);
  return (queued != queuedIn_.end() && !queued->second.empty()) || standingIn_.count(endpoint) != 0;
}

void EmulatedUsbDevice::progress() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    usbdevfs_urb& request = urbOf(it->urb);
    if (unplugged_ || halted_.count(request.endpoint) != 0) {
      request.status = unplugged_ ? -ENODEV : -EPIPE;
      request.actual_length = 0;
    } else if (auto answer = takeAnswer(request.endpoint)) {
      const auto length = std::min<std::size_t>(answer->size(), static_cast<std::size_t>(request.buffer_length));
      if (length > 0) std::memcpy(it->buffer->data, answer->data(), length);
      request.actual_length = static_cast<int>(length);
      request.status = 0;
    } else {
      ++it;
      continue;
    }
    done_.push_back(*it);
    it = pending_.erase(it);
  }
}

void EmulatedUsbDevice::dropClosedClients() {
  // As the kernel does, the URBs of a closed node go with it: a later open cannot reap them.
  // umockdev 0.17 never signals a client's going, so its "connected" property is asked instead.
  for (auto* queue : {&pending_, &done_}) {
    for (auto it = queue->begin(); it != queue->end();) {
      if (umockdev_ioctl_client_get_connected(it->client)) {
        ++it;
      } else {
        release(*it);
        it = queue->erase(it);
      }
    }
  }
}

void EmulatedUsbDevice::updateDoorbell() {
  if (ptySlave_ < 0 || ptyMaster_ < 0) return;  // hung up: the node polls with an error from now on
  bool reapable = !done_.empty() || (unplugged_ && !pending_.empty());
  for (const Urb& urb : pending_) {
    const std::uint8_t endpoint = urbOf(urb.urb).endpoint;
    if (((endpoint & 0x80) && hasAnswer(endpoint)) || halted_.count(endpoint) != 0) reapable = true;
  }
  if (reapable != doorbellOn_) {
    setFlow(ptySlave_, reapable ? TCOON : TCOOFF);
    doorbellOn_ = reapable;
  }
}

}  // namespace usbpanel::testing
