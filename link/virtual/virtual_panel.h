// SPDX-License-Identifier: MIT
#pragma once
// The panel's side of the link, in the process: it takes probes, commands and pixel streams from the
// out endpoint into an 800 x 480 framebuffer, and answers status reads on the in endpoint.
//
// A panel that works by transfers, as far as the host's needs tell (what the panel does beyond them
// is not known; this is the reading taken, as strict as a real panel may be):
// - Idle (no frame open): a 1-byte transfer is the probe and changes nothing; a 64-byte transfer is
//   a command.
// - Streaming (a picture command opened a frame that has not had its last transfer): the next pixel
//   transfer must be 16,384 bytes while that many are still expected, and otherwise exactly the
//   remainder, 0 to 16,383 bytes, which ends the frame (a 0-byte transfer when the remainder is 0).
//   A transfer of that length is pixels whatever it looks like. Besides it: a 1-byte transfer is a
//   probe, which drops the frame (a new link starts; what was drawn stays); a 64-byte parameter
//   command is taken and the frame goes on (a step may go between two chunks); a 64-byte picture
//   command leaves the frame unfinished (an error) and opens its own frame.
// - Cut: an out transfer that failed, timed out or was cancelled after part of its bytes moved hands
//   the panel that prefix. Its pixels are drawn; the frame is then cut: it takes no more pixels, and
//   only a probe, or a picture command (an unfinished-frame error), leaves it.
// - Only the parameter command sets the panel's settings; the settings in a picture command are
//   ignored.
// Protocol errors (ProtocolRule), each counted, marked in the transfer's record and transcript:
// - noSuchTransfer: a length no state takes (0 or 63 bytes when idle, say), or a command whose code
//   is neither 1 nor 2; ignored.
// - chunkLength: a pixel transfer of another length than the one expected (512 bytes, 8,192, the
//   whole stream at once, a remainder sent in two); ignored, the frame goes on as before it.
// - packetCount: a picture command whose packet count (offset 16) is not width x height x 2 bytes
//   in 64-byte packets rounded up; the frame still opens as width and height say.
// - reservedBytes: a probe that is not 0; a command with bytes 28 to 63 not 0; a picture command
//   with offsets 1, 6, 7 or 18 to 27 not 0 or a rotated flag other than 0 or 1. Otherwise taken.
// - unfinishedFrame: a picture command while a frame is open or cut.
// - statusMidFrame: a status read while a frame is open or cut (the host reads no status while a
//   stream waits); it is answered all the same.
// - pixelsAfterCut: a transfer of pixel length to a cut frame; ignored.
// Not judged, because the panel cannot see it: bytes 4 to 27 of a parameter command (they repeat the
// host's latest picture command, which a panel plugged in since then never saw), how many bytes a
// status read asks for, and what a transfer that failed without moving a byte would have carried.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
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
inline constexpr std::size_t kVirtualChunkBytes = 16384;
inline constexpr std::size_t kVirtualPacketBytes = 64;

enum class ProtocolRule { noSuchTransfer, chunkLength, packetCount, reservedBytes, unfinishedFrame, statusMidFrame,
                          pixelsAfterCut };
inline constexpr std::size_t kProtocolRuleCount = 7;
const char* protocolRuleName(ProtocolRule rule);

// What became of a status read.
struct StatusAnswer {
  std::size_t length = 0;  // bytes written into the host's buffer
  bool protocolError = false;
};

// Thread-safe: the link's transfers feed it while a window or a test reads it.
class VirtualPanel {
 public:
  VirtualPanel();

  // Called by the out endpoint with the bytes of a transfer that completed (`whole`), or with the
  // prefix that moved of one that failed or was cancelled; false when they were a protocol error.
  bool takeOut(std::span<const std::uint8_t> bytes, bool whole = true);
  // Called by the in endpoint when a status read completes: writes up to buffer.size() bytes of the
  // report into `buffer`.
  StatusAnswer answerStatusRead(std::span<std::uint8_t> buffer);
  // Called when the device is plugged in again: it starts up idle, as after power comes back.
  void powerUp();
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
  // Whether a frame is open or cut: a picture command's stream has not had its last transfer.
  bool frameUnfinished() const;
  std::uint64_t protocolErrors() const;      // transfers that broke a rule, over the run
  std::uint64_t protocolErrors(ProtocolRule rule) const;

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
  enum class Stream { idle, open, cut };

  // Under the lock; the rule broken, if any.
  std::optional<ProtocolRule> takeOutLocked(std::span<const std::uint8_t> bytes, bool whole, bool& changed);
  std::optional<ProtocolRule> takeCommand(std::span<const std::uint8_t> bytes, bool& changed);
  std::size_t takePixelBytes(std::span<const std::uint8_t> bytes);
  // The length of the frame's next pixel transfer.
  std::uint64_t expectedChunk() const;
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
  Stream stream_ = Stream::idle;
  std::uint8_t lowByte_ = 0;  // of a word whose high byte comes in the next transfer
  std::uint64_t pixelBytesReceived_ = 0;
  std::array<std::uint64_t, kProtocolRuleCount> protocolErrors_{};
  std::deque<TransferRecord> transfers_;
  std::uint64_t transferCount_ = 0;
  std::function<void()> observer_;
  int observerCalls_ = 0;  // calls of observer_ in progress
  std::condition_variable observerIdle_;
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace usbpanel::link
