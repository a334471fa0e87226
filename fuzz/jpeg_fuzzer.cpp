// libFuzzer entry: any bytes through the JPEG decoder. A refusal (usbpanel::Error) is a fine outcome;
// a crash, a sanitizer report or any other exception is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/error.h"
#include "picture/jpeg_decoder.h"

namespace {

// Small enough that a forged header cannot make every run decode a huge picture.
constexpr std::size_t kFuzzMaxPixels = std::size_t{4} * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  usbpanel::JpegOptions options;
  options.maxPixels = kFuzzMaxPixels;
  // Both paths: the quantiser only runs on a low-colour display.
  options.lowColourDisplay = size > 0 && (data[size - 1] & 1) != 0;
  try {
    usbpanel::decodeJpeg(std::span<const std::uint8_t>(data, size), options);
  } catch (const usbpanel::Error&) {
  }
  return 0;
}
