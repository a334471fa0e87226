// SPDX-License-Identifier: MIT
// An EmulatedUsbDevice made and driven by the test; what it answers the host is in emulated_usb_ioctls.cpp.
#include "usb_emulation/emulated_usb_device.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include <umockdev.h>

namespace usbpanel::testing {
namespace {

constexpr int kUsbDeviceMajor = 189;

// Two uppercase digits per byte with nothing between them; `pair` has room for the digits and the
// terminator.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

// Builds the text from which the testbed creates the device. Vendor and product are read
// little-endian from the descriptor, so bytes 34 12 (hex) give 0x1234. It reads up to byte 11
// unchecked and relies on the constructor having tested the length first. The minor number counts
// 128 addresses to a bus: bus 2, address 5 gives 1 * 128 + 5 - 1 = 132.
std::string recordOf(const EmulatedUsbOptions& o, const std::string& syspath, const std::string& node) {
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
  // The host opens the slave end through the device node, while the master stays here; closing the
  // master in hangUp() is then seen on the host's descriptor as a hang-up.
  if (openpty(&ptyMaster_, &ptySlave_, slaveName, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  // Not handed to child processes, which would then be taken for programs holding the panel.
  for (const int fd : {ptyMaster_, ptySlave_}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  char* root = umockdev_testbed_get_root_dir(testbed_);
  const std::string nodePath = std::string(root) + devnode_;
  g_free(root);
  // The testbed has already created an entry at this path, and symlink fails on an existing name,
  // so the entry is removed first.
  if (unlink(nodePath.c_str()) != 0 || symlink(slaveName, nodePath.c_str()) != 0) {
    throw std::runtime_error("cannot put a pty in place of " + nodePath);
  }
  {
    std::scoped_lock lock(mutex_);
    updateDoorbell();  // nothing to reap yet
  }

  handler_ = umockdev_ioctl_base_new();
  // Both callbacks get `this` as a raw pointer, so the object must stay at its address while the
  // handler is served. They are connected before the handler is attached, so no request can arrive
  // without them.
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
  // URBs still waiting or never collected by the host are released here.
  for (auto* queue : {&pending_, &done_}) {
    for (Urb& urb : *queue) release(urb);
  }
  if (ptySlave_ >= 0) close(ptySlave_);
  // Does nothing if unplug() has already closed the master.
  hangUp();
}

// ----- the test's side: state changes under the mutex; the URBs are finished at the next reap.

void EmulatedUsbDevice::queueIn(std::uint8_t endpoint, std::vector<std::uint8_t> bytes) {
  std::scoped_lock lock(mutex_);
  queuedIn_[endpoint].push_back(std::move(bytes));
  updateDoorbell();
}

// Each endpoint has one standing answer: a second call replaces the first, and answers queued with
// queueIn stay as they are.
void EmulatedUsbDevice::answerEveryIn(std::uint8_t endpoint, std::vector<std::uint8_t> bytes) {
  std::scoped_lock lock(mutex_);
  standingIn_[endpoint] = std::move(bytes);
  updateDoorbell();
}

// Hands over the transfers and leaves the list empty, so each one is returned once. An endpoint
// that received nothing gives an empty list.
std::vector<std::vector<std::uint8_t>> EmulatedUsbDevice::takeOut(std::uint8_t endpoint) {
  std::scoped_lock lock(mutex_);
  return std::exchange(received_[endpoint], {});
}

// Counts only transfers not yet removed by takeOut: after three were taken, a `count` of 1 waits
// for a fourth. Returns at once if enough are there, and false if the limit passes first.
bool EmulatedUsbDevice::waitForOut(std::uint8_t endpoint, std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return outArrived_.wait_for(lock, limit, [&] { return received_[endpoint].size() >= count; });
}

// The flag and the hang-up change under one lock, so a thread holding the mutex cannot see one
// without the other. The lock is dropped before the testbed calls, so nothing that needs it has to
// wait for them.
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
  // Runs before updateDoorbell() so that the doorbell is worked out from the state progress()
  // leaves.
  progress();
  updateDoorbell();
}

int EmulatedUsbDevice::haltClears(std::uint8_t endpoint) {
  std::scoped_lock lock(mutex_);
  // Looking up an endpoint without an entry inserts a zero, so even this read changes the map and
  // needs the lock.
  return haltClears_[endpoint];
}

void EmulatedUsbDevice::setClaimErrno(int error) {
  std::scoped_lock lock(mutex_);
  // Changes the device's own copy of the options; the caller's struct is unaffected.
  options_.claimErrno = error;
}

std::size_t EmulatedUsbDevice::urbsInFlight() {
  std::scoped_lock lock(mutex_);
  // URBs in done_ still count: two pending and one done give 3.
  return pending_.size() + done_.size();
}

int EmulatedUsbDevice::opens() {
  std::scoped_lock lock(mutex_);
  return opens_;
}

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

// Returns a copy made under the lock, so the test can examine it while the device goes on
// recording.
std::vector<unsigned> EmulatedUsbDevice::claimedInterfaces() {
  std::scoped_lock lock(mutex_);
  return claimedInterfaces_;
}

std::vector<unsigned> EmulatedUsbDevice::releasedInterfaces() {
  std::scoped_lock lock(mutex_);
  return releasedInterfaces_;
}

int EmulatedUsbDevice::discards() {
  std::scoped_lock lock(mutex_);
  return discards_;
}

UrbKind EmulatedUsbDevice::lastUrbKind(std::uint8_t endpoint) {
  std::scoped_lock lock(mutex_);
  // Uses find, so asking about an endpoint without a record adds no entry.
  const auto it = lastKind_.find(endpoint);
  return it == lastKind_.end() ? UrbKind::none : it->second;
}

std::vector<std::string> EmulatedUsbDevice::unhandledRequests() {
  std::scoped_lock lock(mutex_);
  return unhandled_;
}

// Can be called repeatedly, since the master is set to -1 once closed.
void EmulatedUsbDevice::hangUp() {
  if (ptyMaster_ < 0) return;
  // libusb opens the node without O_NOCTTY, so in a session leader the pty has become the
  // controlling terminal and its hang-up would send SIGHUP to the test.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  // The signal disposition belongs to the whole process, so SIGHUP is ignored in every thread
  // until the second sigaction restores the previous handler. That must follow the close, which is
  // what raises the signal.
  sigaction(SIGHUP, &ignore, &previous);
  close(ptyMaster_);
  ptyMaster_ = -1;
  sigaction(SIGHUP, &previous, nullptr);
}

}  // namespace usbpanel::testing
