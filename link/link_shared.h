// SPDX-License-Identifier: MIT
#pragma once
// The state the window's thread and the link worker share, one object for the whole run.

#include <atomic>
#include <mutex>

#include "common/display_settings.h"
#include "common/packets.h"
#include "common/panel_frame.h"
#include "common/wake_signal.h"
#include "link/link_reports.h"

namespace usbpanel::link {

struct LinkFlags {
  std::atomic<bool> LinkRunning{false};
  std::atomic<bool> DeviceConnected{false};
  std::atomic<bool> Closed{false};  // the discovery was closed: a pause under way ends at once
  // Guarded by the LinkLock:
  bool CommandPending = false;    // a picture command waits in the CommandPacket
  bool PicturePending = false;    // a frame waits to be streamed (or is being streamed)
  bool ParameterPending = false;  // a display-settings step waits; goes after any picture
  // Another picture is handed over as soon as this frame has gone (a loop of pictures): the status
  // read after the frame waits for it, unless a step went out since the last read.
  bool PictureFollows = false;
};

struct LinkShared {
  LinkFlags flags;
  std::mutex LinkLock;
  // Guarded by the LinkLock:
  CommandPacket commandPacket{};
  PanelFrame frame;
  DisplaySettings pendingParameter;  // the settings of the latest step not yet sent
  std::uint64_t stepsHandedOver = 0;  // counts every step; a status report names how many had gone out
  FrameId frameHandedOver = 0;        // the latest download's number; its frame is the one in `frame`
  // Raised after every hand-over, so that the worker leaves its pause at once.
  WakeSignal handedOver;
  // Written by the worker only; the window never reads it.
  StatusReport statusReport{};
};

}  // namespace usbpanel::link
