// SPDX-License-Identifier: MIT
#include "cli/encode_command.h"

#include <span>
#include <string>

#include "cli/picture_sources.h"
#include "common/output_file.h"
#include "link/picture_handover.h"
#include "picture/frame_encoder.h"

namespace usbpanel::cli {

// Takes one picture through decoding and encoding without opening any device. The prepared picture
// and its settings meet in a ToolState, and handOverPicture leaves the command packet and the
// frame in its link part, from where they are written out in that order.
void runEncode(const EncodeRequest& request) {
  // Before the work: an output that is the picture itself would replace it.
  refuseInputAsOutput(request.output, {request.picture.path});
  const PictureSources sources({request.picture.path}, {});
  ToolState state;
  state.picture = prepareSource(sources.all().front(), request.picture);
  state.settings = request.settings;
  link::handOverPicture(state.link, encodeFrame(state.picture), state.settings);

  const link::LinkShared& link = state.link;
  // Opened only after the picture has been prepared and encoded, so a failure up there throws
  // before the output is touched.
  OutputFile file(request.output);
  file.write(std::span<const std::uint8_t>(link.commandPacket));
  file.write(std::span<const std::uint8_t>(link.frame.bytes.data(), link.frame.byteCount));
  file.commit();
}

}  // namespace usbpanel::cli
