// SPDX-License-Identifier: MIT
#include "cli/encode_command.h"

#include <usbpanel/files.h>
#include <usbpanel/panel.h>

#include "cli/cli_failure.h"
#include "cli/picture_sources.h"

namespace usbpanel::cli {

void runEncode(const EncodeRequest& request) {
  try {
    // Before the work: an output that is the picture itself would replace it.
    refuseOutputOverInput(request.output, {request.picture.path});
    const PictureSources sources({request.picture.path}, {});
    const FittedPicture picture = prepareSource(sources.all().front(), request.picture);
    encodeTo(request.output, picture, request.settings);
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
}

}  // namespace usbpanel::cli
