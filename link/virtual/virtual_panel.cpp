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

constexpr std::size_t kPixelWordBytes = 2;

std::uint16_t readLittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

VirtualPanel::VirtualPanel() : framebuffer_(kPanelPixels, 0) {}

// The states and what each takes are described in the header.
bool VirtualPanel::takeOut(std::span<const std::uint8_t> bytes) {
  bool changed = false;
  bool taken = false;
  {
    const std::lock_guard lock(mutex_);
    taken = takeOutLocked(bytes, changed);
    if (!taken) ++protocolErrors_;
  }
  if (changed) notifyChange();
  return taken;
}

bool VirtualPanel::takeOutLocked(std::span<const std::uint8_t> bytes, bool& changed) {
  const std::uint64_t pending = pictureBytes_ - pictureBytesTaken_;
  if (bytes.empty()) return true;
  if (bytes.size() == kVirtualProbeBytes && pending > 0) {
    pictureBytes_ = pictureBytesTaken_;  // the frame in progress is dropped
    return true;
  }
  const bool command = bytes.size() == kVirtualCommandBytes &&
                       (pending == 0 || (bytes[kCodeOffset] == kVirtualPictureCode && pending != kVirtualCommandBytes));
  if (command) {
    changed = bytes[kCodeOffset] == kVirtualParameterCode;
    takeCommand(bytes);
    return true;
  }
  if (pending > 0 && bytes.size() <= pending) {
    changed = takePixelBytes(bytes) > 0;
    return true;
  }
  return pending == 0 && bytes.size() == kVirtualProbeBytes;
}

void VirtualPanel::takeCommand(std::span<const std::uint8_t> bytes) {
  switch (bytes[kCodeOffset]) {
    case kVirtualParameterCode:
      settings_ = DisplaySettings{bytes[kBrightnessOffset], bytes[kContrastOffset], bytes[kSaturationOffset]};
      break;
    case kVirtualPictureCode:
      pictureX_ = readLittleEndian16(bytes, kPictureXOffset);
      pictureY_ = readLittleEndian16(bytes, kPictureYOffset);
      pictureWidth_ = readLittleEndian16(bytes, kPictureWidthOffset);
      pictureBytes_ = std::uint64_t{pictureWidth_} * readLittleEndian16(bytes, kPictureHeightOffset) * kPixelWordBytes;
      pictureBytesTaken_ = 0;
      break;
    default:
      break;
  }
}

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
      low = bytes[i];
      continue;
    }
    const std::uint64_t word = taken / kPixelWordBytes;
    const std::uint64_t x = left + word % width;
    const std::uint64_t y = top + word / width;
    if (x < kPanelWidth && y < kPanelHeight) pixels[y * kPanelWidth + x] = static_cast<std::uint16_t>(low | (bytes[i] << 8));
  }
  pictureBytesTaken_ = taken;
  lowByte_ = low;
  pixelBytesReceived_ += take;
  return take;
}

std::size_t VirtualPanel::answerStatusRead(std::span<std::uint8_t> buffer) {
  const DisplaySettings current = settings();
  const std::size_t length = std::min(buffer.size(), kVirtualStatusBytes);
  std::fill_n(buffer.begin(), length, std::uint8_t{0});
  const std::uint8_t values[] = {current.brightness, current.contrast, current.saturation};
  for (std::size_t i = 0; i < std::size(values) && kBrightnessOffset + i < length; ++i) {
    buffer[kBrightnessOffset + i] = values[i];
  }
  return length;
}

void VirtualPanel::record(TransferRecord record) {
  const std::lock_guard lock(mutex_);
  if (record.head.size() > kTransferHeadBytes) record.head.resize(kTransferHeadBytes);
  transfers_.push_back(std::move(record));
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

std::uint64_t VirtualPanel::protocolErrors() const {
  const std::lock_guard lock(mutex_);
  return protocolErrors_;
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
  observerIdle_.wait(lock, [this] { return observerCalls_ == 0; });
  observer_ = std::move(observer);
}

std::uint64_t VirtualPanel::generation() const { return generation_.load(); }

void VirtualPanel::notifyChange() {
  generation_.fetch_add(1);
  std::function<void()> observer;
  {
    const std::lock_guard lock(mutex_);
    if (!observer_) return;
    observer = observer_;
    ++observerCalls_;
  }
  // Called without the lock, so that the observer may read the panel; setObserver waits for it.
  observer();
  const std::lock_guard lock(mutex_);
  if (--observerCalls_ == 0) observerIdle_.notify_all();
}

}  // namespace usbpanel::link
