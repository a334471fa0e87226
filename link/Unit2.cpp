// SPDX-License-Identifier: MIT
// Unit2: USB_Connect, the link worker: the probe, then commands, picture chunks and status reads.
#include "link/Unit2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace usbpanel::link {

namespace {
constexpr std::uint8_t kInEndpointBit = 0x80;
enum class Work { pictureCommand, parameterCommand, chunk, statusRead, waitForPicture };
}  // namespace

struct USB_Connect::State {
  std::uint32_t readPosition = 0;
  std::uint16_t chunkTotal = 0;  // full chunks still to send when the picture command went
  std::uint16_t chunksSent = 0;
  std::uint16_t chunkLength = 0;
  FrameId frame = 0;             // the download whose picture command went last
  bool stepSinceRead = false;    // a parameter command went out after the latest status read
  bool followerDue = false;      // a frame just went whose caller hands over the next at once
  CommandPacket sendBuffer{};
  std::array<std::uint8_t, kStreamChunkBytes> chunkBuffer{};
};

USB_Connect::USB_Connect(LinkShared& shared, LinkEndpoints endpoints, LinkReports& reports, Clock& clock)
    : shared_(shared), endpoints_(endpoints), reports_(reports), clock_(clock) {}

USB_Connect::~USB_Connect() { waitFor(); }

bool USB_Connect::transfer(UsbEndpoint& endpoint, std::span<std::uint8_t> buffer) {
  const TransferContext context = endpoint.startTransfer(buffer);
  if (!endpoint.waitForTransfer(context, kTransferTimeout)) endpoint.cancelTransfer(context);
  std::size_t moved = 0;
  const bool ok = endpoint.completeTransfer(context, moved);
  const bool in = (endpoint.address() & kInEndpointBit) != 0;
  return ok && (in || moved == buffer.size());
}

void USB_Connect::Execute() {
  try {
    // On the heap: the chunk buffer is larger than a thread's stack should carry.
    const auto state = std::make_unique<State>();
    runLink(*state);
  } catch (...) {
    {
      std::scoped_lock lock(shared_.LinkLock);
      fail();
    }
    // Kept by the thread (failure()) once the owner has been told that the link is over.
    reports_.linkEnded();
    throw;
  }
  reports_.linkEnded();
}

void USB_Connect::runLink(State& state) {
  // A halt left by an earlier link or program would fail every transfer on the endpoint, link after
  // link, until a replug; as for the probe, the link goes on whatever the clear gives.
  endpoints_.out->clearHalt();
  endpoints_.in->clearHalt();

  // The probe goes from a byte of its own: a command already waiting in the packet keeps its code.
  std::uint8_t probe = kProbeByte;
  transfer(*endpoints_.out, std::span(&probe, 1));

  while (shared_.flags.LinkRunning.load()) {
    Work work = Work::statusRead;
    int progress = 0;
    bool lastChunk = false;
    std::uint64_t stepsSent = 0;
    {
      // The choice of the work and its first step are one hold of the lock, so that a hand-over
      // cannot fall between them.
      std::scoped_lock lock(shared_.LinkLock);
      LinkFlags& flags = shared_.flags;
      if (flags.CommandPending) {
        // The picture command goes before anything else; its frame follows uninterrupted.
        state.sendBuffer = shared_.commandPacket;
        flags.CommandPending = false;
        state.readPosition = 0;
        state.frame = shared_.frameHandedOver;
        work = Work::pictureCommand;
      } else if (flags.PicturePending) {
        progress = takeChunk(state);
        lastChunk = !flags.PicturePending;
        state.followerDue = lastChunk && flags.PictureFollows;
        work = Work::chunk;
      } else if (flags.ParameterPending) {
        // A step made during a stream waits until its last chunk, then goes with the latest settings.
        writeParameterCommand(shared_.commandPacket, shared_.pendingParameter);
        state.sendBuffer = shared_.commandPacket;
        flags.ParameterPending = false;
        state.stepSinceRead = true;
        work = Work::parameterCommand;
      } else if (std::exchange(state.followerDue, false) && !state.stepSinceRead) {
        // The read would only hold up the next picture: nothing the panel holds changed since the
        // last one. A pause with no picture handed over ends in the read after all.
        work = Work::waitForPicture;
      } else {
        // No step waits, so every step handed over has gone out before this read begins.
        stepsSent = shared_.stepsHandedOver;
      }
    }

    switch (work) {
      case Work::pictureCommand: {
        const bool sent = transfer(*endpoints_.out, state.sendBuffer);
        std::scoped_lock lock(shared_.LinkLock);
        if (!sent) fail();
        state.chunkTotal = static_cast<std::uint16_t>(shared_.frame.byteCount / kStreamChunkBytes);
        state.chunksSent = 0;
        break;
      }
      case Work::parameterCommand:
        if (!transfer(*endpoints_.out, state.sendBuffer)) {
          std::scoped_lock lock(shared_.LinkLock);
          fail();
        }
        break;
      case Work::chunk: {
        reports_.showProgress(progress);
        const bool sent = transfer(*endpoints_.out, std::span(state.chunkBuffer).first(state.chunkLength));
        if (!sent) {
          std::scoped_lock lock(shared_.LinkLock);
          fail();
        }
        state.readPosition += kStreamChunkBytes;
        // Said only now that the panel has the frame's last byte: a download replaced meanwhile
        // never reaches its last chunk.
        if (sent && lastChunk) reports_.frameSent(state.frame);
        break;
      }
      case Work::waitForPicture:
        pause();
        break;
      case Work::statusRead:
        state.stepSinceRead = false;
        if (transfer(*endpoints_.in, shared_.statusReport)) {
          reports_.adoptSettings(reportedSettings(shared_.statusReport), stepsSent);
        } else {
          shared_.flags.LinkRunning.store(false);
        }
        pause();
        break;
    }
  }
}

void USB_Connect::pause() {
  const Clock::TimePoint end = clock_.now() + kStatusPause;
  for (;;) {
    // Cleared before the flags are looked at: a hand-over after this raises it again, one before
    // it is seen in the flags.
    shared_.handedOver.clear();
    if (shared_.flags.Closed.load()) return;
    {
      std::scoped_lock lock(shared_.LinkLock);
      const LinkFlags& flags = shared_.flags;
      if (flags.CommandPending || flags.PicturePending || flags.ParameterPending) return;
    }
    const Clock::TimePoint now = clock_.now();
    if (now >= end) return;
    // Woken with nothing to do (a hand-over already taken): the rest of the pause is still kept.
    if (!clock_.pauseFor(std::chrono::ceil<std::chrono::milliseconds>(end - now), shared_.handedOver)) return;
  }
}

int USB_Connect::takeChunk(State& state) {
  PanelFrame& frame = shared_.frame;
  int progress = 0;
  if (frame.byteCount >= kStreamChunkBytes) {
    state.chunkLength = kStreamChunkBytes;
    frame.byteCount -= kStreamChunkBytes;
    ++state.chunksSent;
    progress = state.chunkTotal == 0 ? 100 : state.chunksSent * 100 / state.chunkTotal;
  } else {
    state.chunkLength = static_cast<std::uint16_t>(frame.byteCount);
    shared_.flags.PicturePending = false;
  }
  // Clamped to the frame's room, although the read position only grows with chunks counted off byteCount.
  const std::size_t start = std::min<std::size_t>(state.readPosition, frame.bytes.size());
  const std::size_t length = std::min<std::size_t>(state.chunkLength, frame.bytes.size() - start);
  std::memcpy(state.chunkBuffer.data(), frame.bytes.data() + start, length);
  return progress;
}

void USB_Connect::fail() {
  shared_.flags.LinkRunning.store(false);
  shared_.flags.PicturePending = false;
}

}  // namespace usbpanel::link
