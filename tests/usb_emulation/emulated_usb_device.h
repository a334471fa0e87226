// SPDX-License-Identifier: MIT
#pragma once
// One emulated USB device in a umockdev testbed. libusb finds it through the testbed's sysfs and
// opens its node; every usbdevfs ioctl on that node comes to this object, which plays the device:
// it records what goes out, answers reads, honours cancellation, refuses claims when told to, and
// can be unplugged.
//
// The node is a pty rather than umockdev's plain file: a plain file always polls ready and libusb
// would spin reaping. Output-stopping the pty takes POLLOUT away until a URB can be reaped, and
// closing its master hangs it up, which libusb sees as the disconnect that usbfs signals.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace usbpanel::testing {

enum class UrbKind { none, bulk, interrupt, other };

struct EmulatedUsbOptions {
  std::vector<std::uint8_t> descriptors;  // device descriptor, then the configuration
  int bus = 1;
  int address = 2;
  int port = 1;
  const char* speedMbps = "480";  // sysfs "speed": high speed
  int claimErrno = 0;             // non-zero: every claim of an interface fails with this errno
  // Set: a GET_INTERFACE request is answered with this alternate setting. Other control requests,
  // and GET_INTERFACE when it is not set, stall.
  std::optional<std::uint8_t> currentAlternateSetting;
};

class EmulatedUsbDevice {
 public:
  // Use UsbTestbed::addDevice.
  EmulatedUsbDevice(UMockdevTestbed* testbed, EmulatedUsbOptions options);
  ~EmulatedUsbDevice();
  EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
  EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

  // The next read on `endpoint` gets these bytes (fewer than asked for is a short read); answers
  // are used in order.
  void queueIn(std::uint8_t endpoint, std::vector<std::uint8_t> bytes);
  // Every read on `endpoint` that finds no queued answer gets these bytes.
  void answerEveryIn(std::uint8_t endpoint, std::vector<std::uint8_t> bytes);
  // The payloads of the transfers received on `endpoint`, oldest first; the record is emptied.
  std::vector<std::vector<std::uint8_t>> takeOut(std::uint8_t endpoint);
  // Waits until `count` transfers have been received on `endpoint` since the last takeOut, or
  // `limit` has passed; gives whether they came.
  bool waitForOut(std::uint8_t endpoint, std::size_t count, std::chrono::milliseconds limit);
  // Pull the plug: transfers in flight fail with ENODEV, every later call too, the node and the
  // sysfs entry go, and udev announces the removal.
  void unplug();
  // Halt `endpoint`, as a device does when it answers with a STALL: the transfer in flight on it and
  // every later one fail with EPIPE until the host clears the halt.
  void halt(std::uint8_t endpoint);
  // The host's clears of a halt on `endpoint`, halted or not at the time.
  int haltClears(std::uint8_t endpoint);
  // From now on every claim of an interface fails with this errno (0: claims are granted).
  void setClaimErrno(int error);

  // URBs submitted and not yet reaped by the host.
  std::size_t urbsInFlight();
  int opens();     // times the node was opened
  int ioctls();    // usbdevfs requests of every kind
  int claims();    // claim requests, granted or refused
  int releases();  // interface releases
  // The interface numbers of the claims and of the releases, in order.
  std::vector<unsigned> claimedInterfaces();
  std::vector<unsigned> releasedInterfaces();
  int discards();  // cancelled URBs
  UrbKind lastUrbKind(std::uint8_t endpoint);  // of the latest URB submitted on `endpoint`
  std::vector<std::string> unhandledRequests();

  const std::string& devnode() const { return devnode_; }

 private:
  struct Urb {
    UMockdevIoctlClient* client = nullptr;  // the open node it came on
    UMockdevIoctlData* urb = nullptr;       // copy of the host's struct usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;    // copy of its data, none for 0 bytes
  };

  static int onIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  static void onConnected(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  static void release(Urb& urb);

  // These run on umockdev's thread with mutex_ held.
  void handle(UMockdevIoctlClient* client);
  void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  // A control URB: answered when it is GET_INTERFACE and a setting is set, stalled otherwise.
  void answerControl(Urb& urb);
  void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  std::optional<std::vector<std::uint8_t>> takeAnswer(std::uint8_t endpoint);
  bool hasAnswer(std::uint8_t endpoint) const;
  void progress();
  void dropClosedClients();
  void updateDoorbell();
  void hangUp();

  EmulatedUsbOptions options_;
  UMockdevTestbed* testbed_;
  std::string devnode_;
  std::string syspath_;
  UMockdevIoctlBase* handler_ = nullptr;

  std::mutex mutex_;
  std::condition_variable outArrived_;
  std::deque<Urb> pending_;  // submitted, not answered
  std::deque<Urb> done_;     // answered, waiting to be reaped
  std::map<std::uint8_t, std::deque<std::vector<std::uint8_t>>> queuedIn_;
  std::map<std::uint8_t, std::vector<std::uint8_t>> standingIn_;
  std::map<std::uint8_t, std::vector<std::vector<std::uint8_t>>> received_;
  std::map<std::uint8_t, UrbKind> lastKind_;
  std::vector<std::string> unhandled_;
  bool unplugged_ = false;
  std::set<std::uint8_t> halted_;
  std::map<std::uint8_t, int> haltClears_;
  int opens_ = 0;
  int ioctls_ = 0;
  int claims_ = 0;
  std::vector<unsigned> claimedInterfaces_;
  std::vector<unsigned> releasedInterfaces_;
  int releases_ = 0;
  int discards_ = 0;

  int ptyMaster_ = -1;
  int ptySlave_ = -1;
  bool doorbellOn_ = true;
};

}  // namespace usbpanel::testing
