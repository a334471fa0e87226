// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes through the BMP decoder. A refusal (usbpanel::Error) is a fine outcome;
// a crash, a sanitizer report or any other exception is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/error.h"
#include "picture/bmp_decoder.h"

namespace {

// Small enough that a forged header (an RLE stream can claim any size in two bytes) cannot make
// every run fill a huge picture.
constexpr std::size_t kFuzzMaxPixels = std::size_t{4} * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    usbpanel::decodeBmp(std::span<const std::uint8_t>(data, size), kFuzzMaxPixels);
  } catch (const usbpanel::Error&) {
  }
  return 0;
}
