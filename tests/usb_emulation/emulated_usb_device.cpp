// SPDX-License-Identifier: MIT
#include "usb_emulation/emulated_usb_device.h"

#include <linux/usbdevice_fs.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <umockdev.h>

namespace usbpanel::testing {
namespace {

// What a current kernel on an xHCI host reports. Scatter-gather makes libusb send each bulk transfer
// as one URB; reap-after-disconnect makes it collect the dead URBs after the hang-up.
constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                        USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
// The minor number in recordOf follows the kernel's scheme of 128 devices per bus: bus 2, address
// 5 gives (2 - 1) * 128 + 5 - 1 = 132.
constexpr int kUsbDeviceMajor = 189;
constexpr int kKernelSpeedHigh = 3;  // enum usb_device_speed

// A view into umockdev's copy of the host's URB, not a second copy: a status or length written
// through it is what the host gets at the reap. The data must have been resolved to the full size
// of usbdevfs_urb.
usbdevfs_urb& urbOf(UMockdevIoctlData* data) { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

// tcflow() as a raw system call, so that the preload's ioctl wrapper never sees it.
void setFlow(int fd, int action) {
  // A failure is only printed, and the caller carries on as if the flow had changed.
  if (syscall(SYS_ioctl, fd, TCXONC, action) != 0) std::perror("emulated USB device: TCXONC");
}

std::string recordOf(const EmulatedUsbOptions& o, const std::string& syspath, const std::string& node) {
  // Vendor and product stand at offsets 8 and 10 of the device descriptor, low byte first: 34 12
  // reads as 0x1234. The constructor has checked that at least 18 bytes are there.
  const std::uint8_t* d = o.descriptors.data();
  const int vendor = d[8] | d[9] << 8;
  const int product = d[10] | d[11] << 8;
  // umockdev-record format; "A:" values take C escapes, and sysfs attributes end in a newline.
  char* text = g_strdup_printf(
      "P: %s\nN: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/%s\nE: BUSNUM=%03d\n"
      "E: DEVNUM=%03d\nE: PRODUCT=%x/%x/100\nA: busnum=%d\\n\nA: devnum=%d\\n\nA: speed=%s\\n\n"
      "A: bConfigurationValue=1\\n\nA: idVendor=%04x\\n\nA: idProduct=%04x\\n\nA: dev=%d:%d\\n\n"
      "H: descriptors=%s\n",
      syspath.c_str() + 4 /* without "/sys" */, node.c_str(), node.c_str(), o.bus, o.address, vendor, product,
      o.bus, o.address, o.speedMbps, vendor, product, kUsbDeviceMajor, (o.bus - 1) * 128 + o.address - 1,
      hexOf(o.descriptors).c_str());
  std::string record(text);
  g_free(text);
  return record;
}

}  // namespace

// Builds the device in an order that matters: the testbed first learns of it and creates its node,
// the node is then replaced by a pty, and the ioctl handler is attached last. The pty gives the
// host something to poll, while requests reach the device through the handler. Any step that fails
// throws.
EmulatedUsbDevice::EmulatedUsbDevice(UMockdevTestbed* testbed, EmulatedUsbOptions options)
    : options_(std::move(options)), testbed_(testbed) {
  if (options_.descriptors.size() < 18) throw std::invalid_argument("descriptors must start with a device descriptor");
  char node[32];
  std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", options_.bus, options_.address);
  devnode_ = std::string("/dev/") + node;
  syspath_ = "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(options_.bus) + "/" +
             std::to_string(options_.bus) + "-" + std::to_string(options_.port);

  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, recordOf(options_, syspath_, node).c_str(), &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("umockdev cannot add the device: " + message);
  }

  char slaveName[128];
  if (openpty(&ptyMaster_, &ptySlave_, slaveName, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  // Not handed to child processes, which would then be taken for programs holding the panel.
  for (const int fd : {ptyMaster_, ptySlave_}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  char* root = umockdev_testbed_get_root_dir(testbed_);
  const std::string nodePath = std::string(root) + devnode_;
  g_free(root);
  // The testbed's own node has to go first, since symlink refuses a name that exists. The host
  // then opens the usual path and gets the pty's slave side.
  if (unlink(nodePath.c_str()) != 0 || symlink(slaveName, nodePath.c_str()) != 0) {
    throw std::runtime_error("cannot put a pty in place of " + nodePath);
  }
  {
    std::scoped_lock lock(mutex_);
    updateDoorbell();  // nothing to reap yet
  }

  handler_ = umockdev_ioctl_base_new();
  // The callbacks get this object as a bare pointer, so it must stay at its address for as long as
  // the handler can signal.
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedUsbDevice::onIoctl), this);
  g_signal_connect(handler_, "client-connected", G_CALLBACK(&EmulatedUsbDevice::onConnected), this);
  if (!umockdev_testbed_attach_ioctl(testbed_, devnode_.c_str(), handler_, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("umockdev cannot attach the ioctl handler: " + message);
  }
}

EmulatedUsbDevice::~EmulatedUsbDevice() {
  // The testbed, which serves the handler's sockets, is gone already (UsbTestbed drops it first).
  g_object_unref(handler_);
  // URBs that were never reaped still own the references submit took for them.
  for (auto* queue : {&pending_, &done_}) {
    for (Urb& urb : *queue) release(urb);
  }
  // hangUp closes just the master side, so the slave is closed here. After an unplug the master is
  // gone already and hangUp does nothing.
  if (ptySlave_ >= 0) close(ptySlave_);
  hangUp();
}

// ----- the test's side: state changes under the mutex; the URBs are finished at the next reap.

void EmulatedUsbDevice::queueIn(std::uint8_t endpoint, std::vector<std::uint8_t> bytes) {
  std::scoped_lock lock(mutex_);
  // Each entry answers one In URB, in the order queued. No URB is touched here: the doorbell wakes
  // the host, and its reap moves the bytes through progress.
  queuedIn_[endpoint].push_back(std::move(bytes));
  updateDoorbell();
}

// The standing answer is used when the endpoint's queue is empty and is not used up. A second call
// replaces it.
void EmulatedUsbDevice::answerEveryIn(std::uint8_t endpoint, std::vector<std::uint8_t> bytes) {
  std::scoped_lock lock(mutex_);
  standingIn_[endpoint] = std::move(bytes);
  updateDoorbell();
}

// Empties the record as it returns it, so a later waitForOut counts only transfers that arrived
// after this call.
std::vector<std::vector<std::uint8_t>> EmulatedUsbDevice::takeOut(std::uint8_t endpoint) {
  std::scoped_lock lock(mutex_);
  return std::exchange(received_[endpoint], {});
}

// The count covers everything not yet taken, so transfers that came before the call can satisfy it
// at once. False means the limit passed first.
bool EmulatedUsbDevice::waitForOut(std::uint8_t endpoint, std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return outArrived_.wait_for(lock, limit, [&] { return received_[endpoint].size() >= count; });
}

// The state changes before the removal is announced, so a host reacting to the event already finds
// the device gone. The lock is let go before the testbed is called, leaving handle free to serve
// requests in the meantime.
void EmulatedUsbDevice::unplug() {
  {
    std::scoped_lock lock(mutex_);
    unplugged_ = true;
    hangUp();
  }
  // The uevent file is read for the announcement, so it goes before the removal.
  umockdev_testbed_uevent(testbed_, syspath_.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, syspath_.c_str());
}

void EmulatedUsbDevice::halt(std::uint8_t endpoint) {
  std::scoped_lock lock(mutex_);
  halted_.insert(endpoint);
  // Ends the waiting URBs of this endpoint with a stall before the doorbell is worked out, so that
  // they already count as reapable. Later submissions stall too, until the host clears the halt.
  progress();
  updateDoorbell();
}

// Counts the clear requests received, including those for an endpoint that was not halted.
int EmulatedUsbDevice::haltClears(std::uint8_t endpoint) {
  std::scoped_lock lock(mutex_);
  return haltClears_[endpoint];
}

// Applies to claims from now on; 0 lets them succeed again. Refused claims still show up in claims
// and claimedInterfaces.
void EmulatedUsbDevice::setClaimErrno(int error) {
  std::scoped_lock lock(mutex_);
  options_.claimErrno = error;
}

// A finished or discarded URB still counts until the host has reaped it.
std::size_t EmulatedUsbDevice::urbsInFlight() {
  std::scoped_lock lock(mutex_);
  return pending_.size() + done_.size();
}

int EmulatedUsbDevice::opens() {
  std::scoped_lock lock(mutex_);
  return opens_;
}

// Includes requests that were refused or unknown and reaps that found nothing.
int EmulatedUsbDevice::ioctls() {
  std::scoped_lock lock(mutex_);
  return ioctls_;
}

int EmulatedUsbDevice::claims() {
  std::scoped_lock lock(mutex_);
  return claims_;
}

int EmulatedUsbDevice::releases() {
  std::scoped_lock lock(mutex_);
  return releases_;
}

std::vector<unsigned> EmulatedUsbDevice::claimedInterfaces() {
  std::scoped_lock lock(mutex_);
  return claimedInterfaces_;
}

std::vector<unsigned> EmulatedUsbDevice::releasedInterfaces() {
  std::scoped_lock lock(mutex_);
  return releasedInterfaces_;
}

// Counts only discards that caught a URB still waiting, not those that came after it had finished.
int EmulatedUsbDevice::discards() {
  std::scoped_lock lock(mutex_);
  return discards_;
}

// The endpoint is the full address with its direction bit, so In and Out of the same number are
// kept apart. URBs that stalled are recorded as well.
UrbKind EmulatedUsbDevice::lastUrbKind(std::uint8_t endpoint) {
  std::scoped_lock lock(mutex_);
  const auto it = lastKind_.find(endpoint);
  return it == lastKind_.end() ? UrbKind::none : it->second;
}

std::vector<std::string> EmulatedUsbDevice::unhandledRequests() {
  std::scoped_lock lock(mutex_);
  return unhandled_;
}

// ----- the device's side, on umockdev's thread.

int EmulatedUsbDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  static_cast<EmulatedUsbDevice*>(self)->handle(client);
  return TRUE;  // answered through umockdev_ioctl_client_complete
}

void EmulatedUsbDevice::onConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, void* self) {
  auto& device = *static_cast<EmulatedUsbDevice*>(self);
  // This runs outside the class's own locking, since umockdev calls it, so it takes the mutex
  // itself.
  std::scoped_lock lock(device.mutex_);
  ++device.opens_;
}

// Drops the references held for one URB. Moving an Urb between the queues copies its pointers
// without taking new references, so this must run exactly once per URB, after it has left its
// queue for good.
void EmulatedUsbDevice::release(Urb& urb) {
  if (urb.buffer != nullptr) g_object_unref(urb.buffer);
  g_object_unref(urb.urb);
  g_object_unref(urb.client);
}

void EmulatedUsbDevice::handle(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);  // borrowed
  // Held for the whole request: submit, discard, reap and the helpers below them rely on it and do
  // not lock. Every path must complete the client exactly once.
  std::scoped_lock lock(mutex_);
  ++ioctls_;
  // -1 with an errno; umockdev takes -100 for "not handled" and would run the real ioctl.
  const auto finish = [client](long result, int error) { umockdev_ioctl_client_complete(client, result, error); };
  // Gives a reference the caller has to drop, or null when the host's memory cannot be read, which
  // is answered with EFAULT.
  const auto resolve = [arg](std::size_t size) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
    g_clear_error(&error);
    return data;
  };

  // Done ahead of the request itself, so that stale URBs of a closed node neither keep the
  // doorbell on nor stay in the counts.
  dropClosedClients();
  // Reaps pass even after the unplug, because the host still has to collect its dead URBs, as the
  // reap-after-disconnect capability promises.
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
      // The argument is a full unsigned, while the sets are keyed by the 8-bit endpoint address.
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
      // Kept as text for the test to inspect: the type letter, the number and the raw request, so
      // a USB request starts with 'U'.
      std::snprintf(name, sizeof name, "'%c' %lu (0x%08lx)", static_cast<char>(_IOC_TYPE(request)), _IOC_NR(request),
                    request);
      unhandled_.emplace_back(name);
      return finish(-1, ENOTTY);
    }
  }
}

// Takes ownership of the request and files it. Control requests are answered at once, stalled and
// Out ones go straight to done_, and In ones wait in pending_ for an answer, a halt, a discard or
// the unplug.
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
  // The data is reached through the pointer field inside the URB. A zero-length transfer has no
  // buffer, so later code must allow for null.
  if (request.buffer_length > 0) {
    urb.buffer = umockdev_ioctl_data_resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                             static_cast<std::size_t>(request.buffer_length), &error);
    if (urb.buffer == nullptr) {
      g_clear_error(&error);
      // From here on the URB and the client are both referenced, so an early return has to drop
      // them; the failure above had nothing to drop.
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
    // The top bit of the address marks the In direction, so pending_ holds In URBs only.
    pending_.push_back(urb);
  } else {
    // Out: taken whole at once.
    const std::uint8_t* bytes = urb.buffer != nullptr ? urb.buffer->data : nullptr;
    // An empty transfer is recorded too, as an empty vector, and so counts for waitForOut.
    received_[request.endpoint].emplace_back(bytes, bytes + request.buffer_length);
    request.actual_length = request.buffer_length;
    request.status = 0;
    done_.push_back(urb);
    outArrived_.notify_all();
  }
  // An In URB whose answer is ready finishes right here, so the doorbell set next already reflects
  // it.
  progress();
  updateDoorbell();
  // The submission succeeds even when the URB has stalled; the host learns of the stall from the
  // URB's status when it reaps.
  umockdev_ioctl_client_complete(client, 0, 0);
}

// A control buffer starts with the 8-byte setup packet and the data follows it. Only a request for
// an interface's current alternate setting is answered, and only when the options give one; the
// rest stall.
void EmulatedUsbDevice::answerControl(Urb& urb) {
  constexpr std::size_t kSetupBytes = 8;
  constexpr std::uint8_t kStandardInterfaceIn = 0x81;
  constexpr std::uint8_t kGetInterface = 0x0A;
  usbdevfs_urb& request = urbOf(urb.urb);
  std::uint8_t* bytes = urb.buffer != nullptr ? urb.buffer->data : nullptr;
  // The length must exceed 8, so that byte 8, where the answer goes, is inside the buffer.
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
  // The address alone is not enough, since two clients may use the same value in their own memory.
  const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Urb& urb) {
    return urb.client == client && urb.urb->client_addr == address;
  });
  if (it == pending_.end()) return umockdev_ioctl_client_complete(client, -1, EINVAL);  // completed already
  ++discards_;
  urbOf(it->urb).status = -ENOENT;  // what the kernel reports for a killed URB
  urbOf(it->urb).actual_length = 0;
  // A discarded URB is not gone: the host still has to reap it, and sees the killed status then.
  // It is copied before the erase ends its place in pending_.
  done_.push_back(*it);
  pending_.erase(it);
  updateDoorbell();
  umockdev_ioctl_client_complete(client, 0, 0);
}

// Hands over one finished URB per call, the oldest belonging to this client. Answers queued since
// the last request are turned into finished URBs first, which is where In data actually reaches
// the host.
void EmulatedUsbDevice::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  progress();
  const auto it = std::find_if(done_.begin(), done_.end(), [client](const Urb& urb) { return urb.client == client; });
  if (it == done_.end()) {
    updateDoorbell();
    // Nothing finished means "try again" while the device is there and "no device" once it is
    // unplugged, which tells the host to stop reaping.
    return umockdev_ioctl_client_complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
  }
  GError* error = nullptr;
  // Resolved before the URB leaves done_, so a bad pointer loses nothing and the URB can be reaped
  // later.
  UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
  if (pointer == nullptr) {
    g_clear_error(&error);
    return umockdev_ioctl_client_complete(client, -1, EFAULT);
  }
  // Copied out first, because erasing invalidates the iterator.
  Urb urb = *it;
  done_.erase(it);
  updateDoorbell();
  // Pointing the host's pointer at its own URB; completing writes our copy (status, length, data)
  // back into the host's memory.
  umockdev_ioctl_data_set_ptr(pointer, 0, urb.urb);
  umockdev_ioctl_client_complete(client, 0, 0);
  // The references go only after the completion, which still reads the URB and its buffer.
  g_object_unref(pointer);
  release(urb);
}

// Queued packets come first and are used up, then the standing answer repeats: with A and B queued
// and S standing, four calls give A, B, S, S. No value means the URB keeps waiting.
std::optional<std::vector<std::uint8_t>> EmulatedUsbDevice::takeAnswer(std::uint8_t endpoint) {
  if (auto queued = queuedIn_.find(endpoint); queued != queuedIn_.end() && !queued->second.empty()) {
    std::vector<std::uint8_t> answer = std::move(queued->second.front());
    queued->second.pop_front();
    return answer;
  }
  if (auto standing = standingIn_.find(endpoint); standing != standingIn_.end()) return standing->second;
  return std::nullopt;
}

// Must agree with takeAnswer without consuming anything; otherwise the doorbell would ring for
// nothing or stay silent with data waiting.
bool EmulatedUsbDevice::hasAnswer(std::uint8_t endpoint) const {
  const auto queued = queuedIn_.find(endpoint);
  return (queued != queuedIn_.end() && !queued->second.empty()) || standingIn_.count(endpoint) != 0;
}

// Finishes each waiting URB that can end now, in the order submitted, so earlier URBs of an
// endpoint get earlier packets. Unplugging wins over a halt, and both win over an answer that is
// ready.
void EmulatedUsbDevice::progress() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    usbdevfs_urb& request = urbOf(it->urb);
    if (unplugged_ || halted_.count(request.endpoint) != 0) {
      request.status = unplugged_ ? -ENODEV : -EPIPE;
      request.actual_length = 0;
    } else if (auto answer = takeAnswer(request.endpoint)) {
      // A packet longer than the buffer is cut and its rest dropped: 64 bytes for a 16-byte URB
      // deliver 16. The length check below also keeps a URB without a buffer from being written
      // to.
      const auto length = std::min<std::size_t>(answer->size(), static_cast<std::size_t>(request.buffer_length));
      if (length > 0) std::memcpy(it->buffer->data, answer->data(), length);
      request.actual_length = static_cast<int>(length);
      request.status = 0;
    } else {
      ++it;
      continue;
    }
    done_.push_back(*it);
    // erase gives the next element, so the iterator advances only on the path that keeps the URB.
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

// Makes the node pollable like a usbfs node, which libusb watches for writability: output is
// allowed on the pty while something can be reaped and stopped otherwise. It must run under the
// mutex after each change to the queues, answers or halts, or the host would sleep through a
// finished URB or spin on an empty queue.
void EmulatedUsbDevice::updateDoorbell() {
  if (ptySlave_ < 0 || ptyMaster_ < 0) return;  // hung up: the node polls with an error from now on
  bool reapable = !done_.empty() || (unplugged_ && !pending_.empty());
  for (const Urb& urb : pending_) {
    const std::uint8_t endpoint = urbOf(urb.urb).endpoint;
    // An In URB with an answer ready is still in pending_, but the next reap will finish it, so it
    // has to wake the host already.
    if (((endpoint & 0x80) && hasAnswer(endpoint)) || halted_.count(endpoint) != 0) reapable = true;
  }
  // The terminal is touched only when the state changes.
  if (reapable != doorbellOn_) {
    setFlow(ptySlave_, reapable ? TCOON : TCOOFF);
    doorbellOn_ = reapable;
  }
}

void EmulatedUsbDevice::hangUp() {
  // Lets unplug and the destructor both call this.
  if (ptyMaster_ < 0) return;
  // libusb opens the node without O_NOCTTY, so in a session leader the pty has become the
  // controlling terminal and its hang-up would send SIGHUP to the test.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  // The signal is ignored only around the close, and the handler the test had before is put back
  // afterwards.
  sigaction(SIGHUP, &ignore, &previous);
  close(ptyMaster_);
  // Marks the node as hung up, which also stops updateDoorbell from touching the pty again.
  ptyMaster_ = -1;
  sigaction(SIGHUP, &previous, nullptr);
}

}  // namespace usbpanel::testing
