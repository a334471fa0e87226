// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes through the JPEG decoder. A refusal (usbpanel::Error) is a fine outcome;
// a crash, a sanitizer report or any other exception is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/error.h"
#include "fuzz/fuzz_limits.h"
#include "picture/jpeg_decoder.h"

namespace {

// A forged header costs time in proportion to the picture it claims. Holding the output to 4,096
// pixels decodes at most 64 times that at full size (at 1/8) and refuses anything larger before
// libjpeg's decode starts; the large-picture path has its own tests.
constexpr std::size_t kFuzzMaxPixels = std::size_t{64} * 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  usbpanel::JpegOptions options = usbpanel::fuzz::jpegOptionsFor(kFuzzMaxPixels);
  // Both paths: the quantiser only runs on a low-colour display.
  options.lowColourDisplay = size > 0 && (data[size - 1] & 1) != 0;
  try {
    usbpanel::decodeJpeg(std::span<const std::uint8_t>(data, size), options);
  } catch (const usbpanel::Error&) {
  }
  return 0;
}
