// SPDX-License-Identifier: MIT
#include "picture/jpeg_errors.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include <jerror.h>

namespace usbpanel {

namespace {

// Gathers what libjpeg reports during one decode into a JpegErrors, which the callbacks find again
// through cinfo->err. installJpegErrors sets the error hooks before the decompressor exists, and
// limitJpegScans the progress hook after. A fatal error formats its text and longjmps out; a
// warning is recorded and decoding goes on; too many scans are turned into a fatal error. The
// remaining functions read the record back.
static_assert(std::is_standard_layout_v<JpegErrors>, "libjpeg's error manager pointer is the JpegErrors");

// Indexed by message number less kTooManyScansMessage, so the order must follow the numbers: 1000
// is the first text, 1001 the second.
const char* const kOwnMessages[] = {"Too many scans (more than %d)",
                                    "Too many scans for a picture this large (more than %d blocks to decode)"};

JpegErrors& errorsOf(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrors*>(cinfo->err); }

[[noreturn]] void jumpOut(j_common_ptr cinfo) {
  JpegErrors& errors = errorsOf(cinfo);
  (*errors.manager.format_message)(cinfo, errors.error.data());
  // longjmp runs no destructors, so no frame between the setjmp and here may hold an object that
  // needs one, and the setjmp's own frame must still be active.
  std::longjmp(*errors.jump, 1);
}

// A library does not print to stderr.
void printNothing(j_common_ptr) {}

// level -1 is a warning; higher levels are trace messages, which we never ask for.
void keepWarning(j_common_ptr cinfo, int level) {
  JpegErrors& errors = errorsOf(cinfo);
  if (level >= 0) return;
  // Counts repeats too, unlike warningCount, which counts only the distinct warnings kept.
  ++errors.manager.num_warnings;
  const int code = errors.manager.msg_code;
  const auto kept = errors.warningCodes.begin() + static_cast<std::ptrdiff_t>(errors.warningCount);
  if (errors.warningCount == JpegErrors::kWarningsKept || std::find(errors.warningCodes.begin(), kept, code) != kept) {
    return;
  }
  errors.warningCodes[errors.warningCount] = code;
  (*errors.manager.format_message)(cinfo, errors.warnings[errors.warningCount].data());
  ++errors.warningCount;
}

[[noreturn]] void refuse(j_common_ptr cinfo, int message, int limit) {
  cinfo->err->msg_code = message;
  // The formatter puts this into the message's %d, so it must be set before error_exit, which
  // formats and jumps.
  cinfo->err->msg_parm.i[0] = limit;
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // error_exit does not return
}

// Called between the pieces of input libjpeg consumes; a new scan's header has been read when
// input_scan_number has moved on.
void checkScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  JpegErrors& errors = errorsOf(cinfo);
  // The hook runs many times within one scan; only the first call after the number moves on counts
  // it.
  if (decompress->input_scan_number <= errors.scansCounted) return;
  errors.scansCounted = decompress->input_scan_number;
  if (errors.scansCounted > kMaxJpegScans) refuse(cinfo, kTooManyScansMessage, kMaxJpegScans);
  if (!decompress->progressive_mode) return;
  for (int i = 0; i < decompress->comps_in_scan; ++i) {
    const jpeg_component_info& component = *decompress->cur_comp_info[i];
    // Widened before multiplying, so the product is 64-bit. A scan counts in full once its header
    // is seen: at 500 x 375 = 187500 blocks each, the 179th scan passes the default limit of
    // 33554432.
    errors.scanBlocks += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
  }
  if (errors.scanBlocks > errors.maxScanBlocks) {
    // The message parameter is an int, so a larger limit is shown as INT_MAX; the comparison above
    // uses the full value.
    refuse(cinfo, kTooManyScanBlocksMessage,
           static_cast<int>(std::min<std::uint64_t>(errors.maxScanBlocks, std::numeric_limits<int>::max())));
  }
}

std::string numbered(const char* kind, int code, const char* text) {
  return std::string("JPEG ") + kind + " #" + std::to_string(code) + ": " + text;
}

}  // namespace

// jpeg_std_error fills in the whole manager, so our hooks must be set after it. Nothing here
// clears the kept warnings or scan counts: a second decode with the same JpegErrors would carry
// them on.
void installJpegErrors(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::jmp_buf& jump) {
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpOut;
  errors.manager.emit_message = keepWarning;
  errors.manager.output_message = printNothing;
  errors.manager.addon_message_table = kOwnMessages;
  errors.manager.first_addon_message = kTooManyScansMessage;
  errors.manager.last_addon_message = kTooManyScansMessage + static_cast<int>(std::size(kOwnMessages)) - 1;
  errors.jump = &jump;
}

void limitJpegScans(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::uint64_t maxScanBlocks) {
  errors.maxScanBlocks = maxScanBlocks;
  errors.progress.progress_monitor = checkScans;
  cinfo.progress = &errors.progress;
}

std::string jpegErrorText(const JpegErrors& errors) {
  return numbered("error", errors.manager.msg_code, errors.error.data());
}

bool jpegDataEndedEarly(const JpegErrors& errors) {
  const auto kept = errors.warningCodes.begin() + static_cast<std::ptrdiff_t>(errors.warningCount);
  return std::find(errors.warningCodes.begin(), kept, JWRN_JPEG_EOF) != kept;
}

void reportJpegWarnings(const JpegErrors& errors, const std::function<void(const std::string&)>& sink) {
  if (!sink) return;
  for (std::size_t i = 0; i < errors.warningCount; ++i) {
    sink(numbered("warning", errors.warningCodes[i], errors.warnings[i].data()));
  }
}

}  // namespace usbpanel
