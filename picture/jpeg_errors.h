// SPDX-License-Identifier: MIT
#pragma once
// What libjpeg says while it decodes: its errors leave the decode by longjmp with the message kept,
// its warnings are kept for afterwards, and a file of too many scans is stopped as an error.

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <jpeglib.h>

#include "picture/picture_limits.h"

namespace usbpanel {

// libjpeg-turbo's own tools stop at this many scans: a sane progressive file has about ten. Each
// scan may cost a pass over every block of the picture, so a large one meets this limit only after
// minutes; kMaxJpegScanBlocks (picture_limits.h) holds the scans to a few seconds of work.
inline constexpr int kMaxJpegScans = 500;
// Our message numbers for those refusals, beyond libjpeg's own.
inline constexpr int kTooManyScansMessage = 1000;
inline constexpr int kTooManyScanBlocksMessage = 1001;

struct JpegErrors {
  jpeg_error_mgr manager{};  // first: libjpeg hands back a pointer to it
  jpeg_progress_mgr progress{};
  std::uint64_t maxScanBlocks = kMaxJpegScanBlocks;
  std::uint64_t scanBlocks = 0;  // decoded or being decoded, in the scans read so far
  int scansCounted = 0;
  std::jmp_buf* jump = nullptr;
  // The error that ended the decode, formatted before the longjmp.
  std::array<char, JMSG_LENGTH_MAX> error{};
  // The first few distinct warnings, formatted where they happen, where nothing may allocate.
  static constexpr std::size_t kWarningsKept = 4;
  std::array<std::array<char, JMSG_LENGTH_MAX>, kWarningsKept> warnings{};
  std::array<int, kWarningsKept> warningCodes{};
  std::size_t warningCount = 0;
};

// Before jpeg_create_decompress: libjpeg's errors longjmp to `jump`, nothing is printed.
void installJpegErrors(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::jmp_buf& jump);
// After jpeg_create_decompress, which clears the progress hook: the scan limits.
void limitJpegScans(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::uint64_t maxScanBlocks);

// "JPEG error #N: libjpeg's text", for the error that ended the decode.
std::string jpegErrorText(const JpegErrors& errors);
// Whether libjpeg found the data ending before the picture did.
bool jpegDataEndedEarly(const JpegErrors& errors);
// Each kept warning as "JPEG warning #N: libjpeg's text", in the order they came.
void reportJpegWarnings(const JpegErrors& errors, const std::function<void(const std::string&)>& sink);

}  // namespace usbpanel
