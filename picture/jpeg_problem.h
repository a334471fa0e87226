// SPDX-License-Identifier: MIT
#pragma once
// What a numbered JPEG error ("JPEG error #N") means, in kinds that a front end words in its own
// language without knowing libjpeg's numbers.

namespace usbpanel {

enum class JpegProblem {
  notJpeg,             // the file does not start as a JPEG file does
  empty,               // the file holds nothing
  endsEarly,           // the data ends before the picture does
  tooLarge,            // wider or taller than libjpeg decodes
  unsupportedProcess,  // a coding process or precision libjpeg does not decode
  unsupportedColour,   // a colour space libjpeg does not convert
  tooManyScans,        // refused by the scan limits (jpeg_errors.h)
  damaged,             // any other: the JPEG data is broken
};

JpegProblem jpegProblemOf(int messageNumber);

}  // namespace usbpanel
