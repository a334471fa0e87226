// SPDX-License-Identifier: MIT
#include "link/picture_handover.h"

#include <mutex>

#include "link/protocol.h"

namespace usbpanel::link {

// Composes the header before taking the LinkLock, then replaces bytes, command and flags in one
// locked step, so that whoever holds the lock finds a command and bytes of the same picture.
FrameId handOverPicture(LinkShared& shared, EncodedFrame&& frame, const DisplaySettings& settings,
                        bool anotherFollows) {
  const PictureHeader header = composePictureHeader(frame.placement, settings, frame.byteCount);
  std::scoped_lock lock(shared.LinkLock);
  // The previous frame's bytes end up in the caller's `frame`.
  shared.frame.bytes.swap(frame.bytes);
  shared.frame.byteCount = frame.byteCount;
  writePictureCommand(shared.commandPacket, header);
  shared.flags.CommandPending = true;
  shared.flags.PicturePending = true;
  shared.flags.PictureFollows = anotherFollows;
  const FrameId id = ++shared.frameHandedOver;
  shared.handedOver.raise();
  return id;
}

}  // namespace usbpanel::link
