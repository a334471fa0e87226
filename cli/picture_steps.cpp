// SPDX-License-Identifier: MIT
#include "cli/picture_steps.h"

#include <cstdio>

#include "cli/cli_failure.h"

namespace usbpanel::cli {

// Fits the picture before anything else, because only the fitted result tells whether a move is
// allowed, and turns a PanelError into the CliFailure that the send loop catches.
FittedPicture preparePicture(const PictureRequest& request) {
  try {
    FittedPicture picture = FittedPicture::of(Picture::file(request.path), request.fit);
    // Tested before the warnings go out, so a refused move reports none; a stretched picture with
    // x and y both 0 passes.
    if ((request.x > 0 || request.y > 0) && picture.stretched()) {
      throw CliFailure(kExitUsage,
                       "The picture fills the whole 800 x 480 panel (it was stretched), so it cannot be moved: "
                       "drop --x and --y, or use a picture smaller than 800 x 480.");
    }
    for (const std::string& warning : picture.warnings()) {
      if (request.warning) {
        // The send loop collects warnings here, as it may prepare one picture while another is
        // being sent.
        request.warning(warning);
      } else {
        std::fprintf(stderr, "usbpanel-cli: %s\n", warning.c_str());
      }
    }
    picture.place(request.x, request.y);
    return picture;
  } catch (const PanelError& error) {
    throw CliFailure(error);
  }
}

}  // namespace usbpanel::cli
