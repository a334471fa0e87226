#include "cli/encode_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/cli_failure.h"
#include "link/picture_handover.h"
#include "picture/frame_encoder.h"

namespace usbpanel::cli {

void runEncode(const EncodeRequest& request) {
  ToolState state;
  preparePicture(state, request.picture);
  state.settings = request.settings;
  link::handOverPicture(state.link, encodeFrame(state.picture), state.settings);

  const bool toStdout = request.output == "-";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(toStdout ? stdout : std::fopen(request.output.c_str(), "wb"),
                                                       toStdout ? [](std::FILE*) { return 0; } : &std::fclose);
  if (!file) throw CliFailure(kExitUsage, "Cannot write " + request.output + ": " + std::strerror(errno));
  const link::LinkShared& link = state.link;
  const bool written =
      std::fwrite(link.commandPacket.data(), 1, link.commandPacket.size(), file.get()) == link.commandPacket.size() &&
      std::fwrite(link.frame.bytes.data(), 1, link.frame.byteCount, file.get()) == link.frame.byteCount &&
      std::fflush(file.get()) == 0;
  if (!written) throw CliFailure(kExitFailed, "Cannot write " + request.output + ": " + std::strerror(errno));
}

}  // namespace usbpanel::cli
