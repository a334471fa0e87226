// SPDX-License-Identifier: MIT
#include "cli/encode_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "cli/cli_failure.h"
#include "common/error.h"
#include "common/output_file.h"
#include "link/picture_handover.h"
#include "picture/frame_encoder.h"

namespace usbpanel::cli {

void runEncode(const EncodeRequest& request) {
  ToolState state;
  preparePicture(state, request.picture);
  state.settings = request.settings;
  link::handOverPicture(state.link, encodeFrame(state.picture), state.settings);

  const link::LinkShared& link = state.link;
  const std::span<const std::uint8_t> command(link.commandPacket);
  const std::span<const std::uint8_t> pixels(link.frame.bytes.data(), link.frame.byteCount);
  if (request.output == "-") {
    const bool written = std::fwrite(command.data(), 1, command.size(), stdout) == command.size() &&
                         std::fwrite(pixels.data(), 1, pixels.size(), stdout) == pixels.size() &&
                         std::fflush(stdout) == 0;
    if (!written) throw CliFailure(kExitFailed, std::string("Cannot write to standard output: ") + std::strerror(errno));
    return;
  }
  std::optional<OutputFile> file;
  try {
    file.emplace(request.output);
  } catch (const Error& error) {
    throw CliFailure(kExitUsage, error.what());
  }
  try {
    file->write(command);
    file->write(pixels);
    file->commit();
  } catch (const Error& error) {
    throw CliFailure(kExitFailed, error.what());
  }
}

}  // namespace usbpanel::cli
