// SPDX-License-Identifier: MIT
#include "picture/jpeg_problem.h"

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "picture/jpeg_errors.h"

namespace usbpanel {

// Sorts the number of a fatal JPEG error into a JpegProblem, taking libjpeg's own numbers and the
// two of the scan limits in one switch. A number not named here comes out as damaged, so a new
// refusal needs its own case to be told apart.
JpegProblem jpegProblemOf(int messageNumber) {
  switch (messageNumber) {
    case JERR_NO_SOI: return JpegProblem::notJpeg;
    case JERR_INPUT_EMPTY: return JpegProblem::empty;
    case JERR_INPUT_EOF: return JpegProblem::endsEarly;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return JpegProblem::tooLarge;
    case JERR_SOF_UNSUPPORTED:
    case JERR_BAD_PRECISION: return JpegProblem::unsupportedProcess;
    case JERR_CONVERSION_NOTIMPL: return JpegProblem::unsupportedColour;
    case kTooManyScansMessage:
    case kTooManyScanBlocksMessage: return JpegProblem::tooManyScans;
    default: return JpegProblem::damaged;
  }
}

}  // namespace usbpanel
