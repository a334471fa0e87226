// SPDX-License-Identifier: MIT
#include "link/virtual/virtual_panel.h"

#include <algorithm>

#include "common/error.h"
#include "common/panel_geometry.h"
#include "link/virtual/framebuffer_image.h"

namespace usbpanel::link {

namespace {

// Byte offsets in a command packet.
constexpr std::size_t kCodeOffset = 0;
constexpr std::size_t kBrightnessOffset = 1;
constexpr std::size_t kContrastOffset = 2;
constexpr std::size_t kSaturationOffset = 3;
constexpr std::size_t kPictureXOffset = 8;
constexpr std::size_t kPictureYOffset = 10;
constexpr std::size_t kPictureWidthOffset = 12;
constexpr std::size_t kPictureHeightOffset = 14;
constexpr std::size_t kPictureZeroOffset = 1;
constexpr std::size_t kRotatedOffset = 2;
constexpr std::size_t kReservedOffset = 6;
// Exclusive end: the check covers bytes 6 and 7.
constexpr std::size_t kReservedEnd = 8;
constexpr std::size_t kPacketCountOffset = 16;
constexpr std::size_t kPictureTailOffset = 18;
constexpr std::size_t kPictureHeaderEnd = 28;  // bytes from here to 63 are 0 in every command

constexpr std::size_t kPixelWordBytes = 2;

// Low byte first: 0x20 then 0x03 gives 0x0320, which is 800. Nothing checks the offset here;
// takeCommand, the caller, only gets packets of 64 bytes.
std::uint16_t readLittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

// The vector keeps this size for good, so any x and y inside the panel index it safely.
VirtualPanel::VirtualPanel() : framebuffer_(kPanelPixels, 0) {}

const char* protocolRuleName(ProtocolRule rule) {
  switch (rule) {
    case ProtocolRule::noSuchTransfer: return "no such transfer";
    case ProtocolRule::chunkLength: return "pixel transfer of the wrong length";
    case ProtocolRule::packetCount: return "wrong packet count";
    case ProtocolRule::reservedBytes: return "reserved bytes not 0";
    case ProtocolRule::unfinishedFrame: return "picture command before the frame was finished";
    case ProtocolRule::statusMidFrame: return "status read before the frame was finished";
    case ProtocolRule::pixelsAfterCut: return "pixels after a cut transfer";
  }
  // Reached only by a value that is no enumerator; without a default case the compiler can warn
  // when a new rule lacks its text.
  return "?";
}

// The states and what each takes are described in the header.
bool VirtualPanel::takeOut(std::span<const std::uint8_t> bytes, bool whole) {
  bool changed = false;
  std::optional<ProtocolRule> broken;
  {
    // The lock must end before notifyChange, which takes the same non-recursive mutex.
    const std::lock_guard lock(mutex_);
    broken = takeOutLocked(bytes, whole, changed);
    // The rule's value is the array index, so the enumerators must run from 0 and
    // kProtocolRuleCount must match them.
    if (broken) ++protocolErrors_[static_cast<std::size_t>(*broken)];
  }
  // Independent of the result: a parameter command with a reserved byte set changes the settings,
  // notifies and still returns false.
  if (changed) notifyChange();
  return !broken;
}

// The order of the tests decides what a transfer is. The length the open frame expects comes
// first, so a 64-byte remainder is taken as pixels, not as a command, and a 1-byte one is not a
// probe.
std::optional<ProtocolRule> VirtualPanel::takeOutLocked(std::span<const std::uint8_t> bytes, bool whole,
                                                        bool& changed) {
  if (!whole) {
    // What the host meant to send is not known, and it was told of the failure: no rule is broken.
    if (stream_ == Stream::open && !bytes.empty()) {
      changed = takePixelBytes(bytes) > 0;
      // The frame is cut even if the prefix happened to hold all the bytes still expected.
      stream_ = Stream::cut;
    }
    return std::nullopt;
  }
  // A full 800 x 480 picture is 768,000 bytes: 46 chunks of 16,384 and a remainder of 14,336.
  if (stream_ == Stream::open && bytes.size() == expectedChunk()) {
    changed = takePixelBytes(bytes) > 0;
    // After a picture of exactly 16,384 bytes the frame is still open and expects 0 bytes; only
    // that empty transfer ends it.
    if (bytes.size() < kVirtualChunkBytes) stream_ = Stream::idle;  // the remainder ends the frame
    return std::nullopt;
  }
  if (bytes.size() == kVirtualProbeBytes) {
    // Lowering the total to what came makes pixelBytesPending report 0 for the dropped frame.
    pictureBytes_ = pictureBytesTaken_;  // a frame open or cut is dropped: a new link starts
    stream_ = Stream::idle;
    return bytes[0] == 0 ? std::nullopt : std::optional(ProtocolRule::reservedBytes);
  }
  // Tested in every state, so a command also gets through between two chunks or after a cut.
  if (bytes.size() == kVirtualCommandBytes) return takeCommand(bytes, changed);
  switch (stream_) {
    case Stream::open: return ProtocolRule::chunkLength;
    case Stream::cut: return ProtocolRule::pixelsAfterCut;
    case Stream::idle: break;
  }
  return ProtocolRule::noSuchTransfer;
}

// Needs exactly kVirtualCommandBytes bytes, as the fixed offsets are read unchecked. A command
// that breaks a rule still takes effect, unless its code is unknown.
std::optional<ProtocolRule> VirtualPanel::takeCommand(std::span<const std::uint8_t> bytes, bool& changed) {
  const auto nonZero = [&bytes](std::size_t from, std::size_t to) {
    return std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t byte) { return byte != 0; });
  };
  bool reserved = nonZero(kPictureHeaderEnd, kVirtualCommandBytes);
  switch (bytes[kCodeOffset]) {
    case kVirtualParameterCode:
      settings_ = DisplaySettings{bytes[kBrightnessOffset], bytes[kContrastOffset], bytes[kSaturationOffset]};
      changed = true;
      return reserved ? std::optional(ProtocolRule::reservedBytes) : std::nullopt;
    case kVirtualPictureCode: {
      // Read before stream_ is set to open below, or every picture command would look unfinished.
      const bool unfinished = stream_ != Stream::idle;
      pictureX_ = readLittleEndian16(bytes, kPictureXOffset);
      pictureY_ = readLittleEndian16(bytes, kPictureYOffset);
      pictureWidth_ = readLittleEndian16(bytes, kPictureWidthOffset);
      // Multiplied in 64 bits: 65,535 x 65,535 x 2 would not fit in 32.
      pictureBytes_ = std::uint64_t{pictureWidth_} * readLittleEndian16(bytes, kPictureHeightOffset) * kPixelWordBytes;
      pictureBytesTaken_ = 0;
      stream_ = Stream::open;
      // Rounds up: a 10 x 10 picture has 200 bytes, and (200 + 63) / 64 gives 4 packets.
      const std::uint64_t packets = (pictureBytes_ + kVirtualPacketBytes - 1) / kVirtualPacketBytes;
      reserved = reserved || bytes[kPictureZeroOffset] != 0 || nonZero(kReservedOffset, kReservedEnd) ||
                 nonZero(kPictureTailOffset, kPictureHeaderEnd) || bytes[kRotatedOffset] > 1;
      // One command counts as one error at most: an unfinished frame goes before a wrong packet
      // count, and that before reserved bytes.
      if (unfinished) return ProtocolRule::unfinishedFrame;
      if (readLittleEndian16(bytes, kPacketCountOffset) != packets) return ProtocolRule::packetCount;
      return reserved ? std::optional(ProtocolRule::reservedBytes) : std::nullopt;
    }
    default:
      return ProtocolRule::noSuchTransfer;
  }
}

// takePixelBytes never takes more than is left, so the subtraction cannot wrap below 0.
std::uint64_t VirtualPanel::expectedChunk() const {
  return std::min<std::uint64_t>(pictureBytes_ - pictureBytesTaken_, kVirtualChunkBytes);
}

// Places each byte by its position in the picture's stream, not in the transfer, so a picture
// continues across chunks. Returns the bytes taken, including those of pixels that fall off the
// panel.
std::size_t VirtualPanel::takePixelBytes(std::span<const std::uint8_t> bytes) {
  const auto take =
      static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), pictureBytes_ - pictureBytesTaken_));
  // In locals: stores through the byte pointers could alias the members and force a reload a byte.
  std::uint64_t taken = pictureBytesTaken_;
  std::uint8_t low = lowByte_;
  const std::uint64_t left = pictureX_;
  const std::uint64_t top = pictureY_;
  const std::uint64_t width = pictureWidth_;
  std::uint16_t* const pixels = framebuffer_.data();
  for (std::size_t i = 0; i < take; ++i, ++taken) {
    if (taken % kPixelWordBytes == 0) {
      // Kept until the high byte comes; a prefix of 101 bytes therefore draws 50 pixels.
      low = bytes[i];
      continue;
    }
    const std::uint64_t word = taken / kPixelWordBytes;
    // With left 790 and width 20, byte 43 belongs to word 21: x is 791, one row below top. A width
    // of 0 never divides here, because such a picture has 0 bytes and the loop does not run.
    const std::uint64_t x = left + word % width;
    const std::uint64_t y = top + word / width;
    // Pixels outside the panel are skipped one by one, so a picture over the edge is clipped
    // rather than wrapped to the next row.
    if (x < kPanelWidth && y < kPanelHeight) pixels[y * kPanelWidth + x] = static_cast<std::uint16_t>(low | (bytes[i] << 8));
  }
  pictureBytesTaken_ = taken;
  lowByte_ = low;
  pixelBytesReceived_ += take;
  return take;
}

// Copies the settings under the lock and fills the host's buffer after releasing it.
StatusAnswer VirtualPanel::answerStatusRead(std::span<std::uint8_t> buffer) {
  DisplaySettings current;
  StatusAnswer answer;
  {
    const std::lock_guard lock(mutex_);
    current = settings_;
    answer.protocolError = stream_ != Stream::idle;
    if (answer.protocolError) ++protocolErrors_[static_cast<std::size_t>(ProtocolRule::statusMidFrame)];
  }
  answer.length = std::min(buffer.size(), kVirtualStatusBytes);
  std::fill_n(buffer.begin(), answer.length, std::uint8_t{0});
  const std::uint8_t values[] = {current.brightness, current.contrast, current.saturation};
  // Stops at the end of a short buffer: one of 2 bytes gets only the brightness.
  for (std::size_t i = 0; i < std::size(values) && kBrightnessOffset + i < answer.length; ++i) {
    buffer[kBrightnessOffset + i] = values[i];
  }
  return answer;
}

// Settings, framebuffer and counters are kept; only the frame under way is given up.
void VirtualPanel::powerUp() {
  const std::lock_guard lock(mutex_);
  pictureBytes_ = pictureBytesTaken_;
  stream_ = Stream::idle;
}

void VirtualPanel::record(TransferRecord record) {
  const std::lock_guard lock(mutex_);
  if (record.head.size() > kTransferHeadBytes) record.head.resize(kTransferHeadBytes);
  transfers_.push_back(std::move(record));
  // The oldest record goes, while transferCount_ keeps counting.
  if (transfers_.size() > kTransferHistory) transfers_.pop_front();
  ++transferCount_;
}

DisplaySettings VirtualPanel::settings() const {
  const std::lock_guard lock(mutex_);
  return settings_;
}

std::vector<std::uint16_t> VirtualPanel::framebuffer() const {
  const std::lock_guard lock(mutex_);
  return framebuffer_;
}

std::uint16_t VirtualPanel::pixel(int x, int y) const {
  if (x < 0 || x >= kPanelWidth || y < 0 || y >= kPanelHeight) {
    throw Error("Pixel " + std::to_string(x) + "," + std::to_string(y) + " lies outside the 800 x 480 panel.");
  }
  const std::lock_guard lock(mutex_);
  return framebuffer_[static_cast<std::size_t>(y) * kPanelWidth + static_cast<std::size_t>(x)];
}

// The framebuffer is copied first, so the conversion runs without the lock. The link:: prefix is
// needed because the member hides the free function of that name.
std::vector<std::uint8_t> VirtualPanel::framebufferRgb() const { return link::framebufferRgb(framebuffer()); }

void VirtualPanel::saveSnapshot(const std::filesystem::path& path) const {
  saveFramebufferPng(framebuffer(), path);
}

std::uint64_t VirtualPanel::pixelBytesReceived() const {
  const std::lock_guard lock(mutex_);
  return pixelBytesReceived_;
}

std::uint64_t VirtualPanel::pixelBytesPending() const {
  const std::lock_guard lock(mutex_);
  return pictureBytes_ - pictureBytesTaken_;
}

bool VirtualPanel::frameUnfinished() const {
  const std::lock_guard lock(mutex_);
  return stream_ != Stream::idle;
}

std::uint64_t VirtualPanel::protocolErrors() const {
  const std::lock_guard lock(mutex_);
  std::uint64_t total = 0;
  for (const std::uint64_t count : protocolErrors_) total += count;
  return total;
}

std::uint64_t VirtualPanel::protocolErrors(ProtocolRule rule) const {
  const std::lock_guard lock(mutex_);
  return protocolErrors_[static_cast<std::size_t>(rule)];
}

std::vector<TransferRecord> VirtualPanel::transfers() const {
  const std::lock_guard lock(mutex_);
  return {transfers_.begin(), transfers_.end()};
}

std::uint64_t VirtualPanel::transferCount() const {
  const std::lock_guard lock(mutex_);
  return transferCount_;
}

void VirtualPanel::clearTransfers() {
  const std::lock_guard lock(mutex_);
  transfers_.clear();
}

void VirtualPanel::setObserver(std::function<void()> observer) {
  std::unique_lock lock(mutex_);
  // The wait releases the mutex, which lets notifyChange finish its count. Called from inside the
  // observer, it would wait for itself.
  observerIdle_.wait(lock, [this] { return observerCalls_ == 0; });
  observer_ = std::move(observer);
}

std::uint64_t VirtualPanel::generation() const { return generation_.load(); }

void VirtualPanel::notifyChange() {
  // Raised before the call, so that an observer reading generation() finds the new value; it also
  // goes up with no observer set.
  generation_.fetch_add(1);
  std::function<void()> observer;
  {
    const std::lock_guard lock(mutex_);
    if (!observer_) return;
    observer = observer_;
    // Counted under the same lock as the copy, so setObserver cannot slip in between and return
    // while the old observer is about to run.
    ++observerCalls_;
  }
  // Called without the lock, so that the observer may read the panel; setObserver waits for it.
  observer();
  const std::lock_guard lock(mutex_);
  if (--observerCalls_ == 0) observerIdle_.notify_all();
}

}  // namespace usbpanel::link
