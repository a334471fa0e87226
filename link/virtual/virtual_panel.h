// SPDX-License-Identifier: MIT
#pragma once
// The panel's side of the link, in the process: it takes probes, commands and pixel streams from the
// out endpoint into an 800 x 480 framebuffer, and answers status reads on the in endpoint.
//
// A panel that works by transfers, as far as the host's needs tell (what the panel does beyond them
// is not known; this is the reading taken):
// - Idle (no pixel bytes expected): a 1-byte transfer is the probe and changes nothing; a 64-byte
//   transfer is a command; a 0-byte transfer (the end of a stream that filled its last chunk) changes
//   nothing.
// - Streaming (pixel bytes still expected): a 1-byte transfer is a probe that drops the frame in
//   progress (what it drew stays); a 64-byte transfer starting with the picture code starts a new
//   frame when more than 64 pixel bytes are still expected, or fewer (then it cannot be pixels), and
//   is the frame's last pixels when exactly 64 are; any other transfer of at most the bytes still
//   expected is pixels, and 0 bytes change nothing.
// - Any other transfer (a length no state takes: a 63-byte packet when idle, more pixel bytes than
//   expected) is a protocol error: counted, marked in the transfer's record and transcript, and
//   otherwise ignored; a frame in progress goes on as before it.
// - Only the parameter command sets the panel's settings; the settings in a picture command, and
//   commands with any other code, are ignored.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "common/display_settings.h"
#include "link/virtual/transfer_record.h"

namespace usbpanel::link {

// The panel's own identity and wire constants. Kept apart from the host's on purpose: a host that
// gets one of them wrong then fails against the virtual panel instead of agreeing with itself.
inline constexpr std::uint16_t kVirtualPanelVendorId = 0x1981;
inline constexpr std::uint16_t kVirtualPanelProductId = 0x1112;
inline constexpr std::uint8_t kVirtualControlEndpoint = 0x00;
inline constexpr std::uint8_t kVirtualPanelInEndpoint = 0x81;
inline constexpr std::uint8_t kVirtualPanelOutEndpoint = 0x02;

inline constexpr std::size_t kVirtualProbeBytes = 1;
inline constexpr std::size_t kVirtualCommandBytes = 64;
inline constexpr std::size_t kVirtualStatusBytes = 64;
inline constexpr std::uint8_t kVirtualParameterCode = 1;
inline constexpr std::uint8_t kVirtualPictureCode = 2;

// Thread-safe: the link's transfers feed it while a window or a test reads it.
class VirtualPanel {
 public:
  VirtualPanel();

  // Called by the out endpoint with the bytes of a transfer that completed; false when they were a
  // protocol error.
  bool takeOut(std::span<const std::uint8_t> bytes);
  // Called by the in endpoint when a status read completes: writes up to buffer.size() bytes of the
  // report into `buffer` and returns how many.
  std::size_t answerStatusRead(std::span<std::uint8_t> buffer);
  // Called by the endpoints once for every transfer, whatever became of it.
  void record(TransferRecord record);

  DisplaySettings settings() const;
  // 800 x 480 5-6-5 words, rows from the top; black until a picture arrives.
  std::vector<std::uint16_t> framebuffer() const;
  std::uint16_t pixel(int x, int y) const;
  std::vector<std::uint8_t> framebufferRgb() const;
  // Throws usbpanel::Error when the file cannot be written.
  void saveSnapshot(const std::filesystem::path& path) const;

  std::uint64_t pixelBytesReceived() const;  // over all pictures so far
  std::uint64_t pixelBytesPending() const;   // still expected by the picture command last taken
  std::uint64_t protocolErrors() const;      // out transfers that fitted no state, over the run

  // The latest kTransferHistory transfers, oldest first, and how many there were in all.
  std::vector<TransferRecord> transfers() const;
  std::uint64_t transferCount() const;
  void clearTransfers();

  // Called after each parameter command and each transfer that brought pixel bytes, on the thread
  // that carried the transfer (the link's worker), with no lock of the panel held: it must not block
  // for long nor start transfers nor set the observer. A window posts a repaint from it.
  // Returns once no call of the previous observer is in progress, so that its owner may go.
  void setObserver(std::function<void()> observer);
  // Goes up with every such change, so that a reader can tell whether it has seen the latest.
  std::uint64_t generation() const;

  // Enough to follow a long demo run without the list growing for ever.
  static constexpr std::size_t kTransferHistory = 4096;

 private:
  // Under the lock; false for a protocol error.
  bool takeOutLocked(std::span<const std::uint8_t> bytes, bool& changed);
  void takeCommand(std::span<const std::uint8_t> bytes);
  std::size_t takePixelBytes(std::span<const std::uint8_t> bytes);
  void notifyChange();

  mutable std::mutex mutex_;
  DisplaySettings settings_;
  std::vector<std::uint16_t> framebuffer_;
  // The picture being received: its rectangle, its size in bytes and how many of them came.
  std::uint32_t pictureX_ = 0;
  std::uint32_t pictureY_ = 0;
  std::uint32_t pictureWidth_ = 0;
  std::uint64_t pictureBytes_ = 0;
  std::uint64_t pictureBytesTaken_ = 0;
  std::uint8_t lowByte_ = 0;  // of a word whose high byte comes in the next transfer
  std::uint64_t pixelBytesReceived_ = 0;
  std::uint64_t protocolErrors_ = 0;
  std::deque<TransferRecord> transfers_;
  std::uint64_t transferCount_ = 0;
  std::function<void()> observer_;
  int observerCalls_ = 0;  // calls of observer_ in progress
  std::condition_variable observerIdle_;
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace usbpanel::link
