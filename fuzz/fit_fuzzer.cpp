// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a JPEG streamed into the box filter, with the fit, the turn and the
// EXIF choice taken from the last byte. A refusal (usbpanel::Error) is a fine outcome; a crash, a
// hang, a sanitizer report or any other exception is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/error.h"
#include "common/panel_geometry.h"
#include "fuzz/fuzz_limits.h"
#include "picture/picture_loader.h"

namespace {

// Small enough that a forged header cannot make every run decode a huge picture, and above the
// panel's pixels, so that shrinking, the scaled decodes and every fit still run. The scan budget
// follows it, and with it the progressive coefficients libjpeg zeroes for each run: at twice this
// those pages cost more than half of every run.
constexpr std::size_t kFuzzMaxPixels = std::size_t{512} * 1024;
static_assert(kFuzzMaxPixels > usbpanel::kPanelPixels);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const unsigned choice = size > 0 ? data[size - 1] : 0;
  const usbpanel::JpegOptions jpeg = usbpanel::fuzz::jpegOptionsFor(kFuzzMaxPixels);
  usbpanel::FitOptions fit;
  fit.fit = static_cast<usbpanel::Fit>(choice % 3);
  if ((choice / 3) % 5 != 0) fit.quarterTurns = static_cast<int>((choice / 3) % 5) - 1;
  fit.useExif = (choice & 0x80) == 0;
  try {
    usbpanel::loadJpeg(std::span<const std::uint8_t>(data, size), jpeg, fit);
  } catch (const usbpanel::Error&) {
  }
  return 0;
}
