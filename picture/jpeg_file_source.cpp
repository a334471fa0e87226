// SPDX-License-Identifier: MIT
#include "picture/jpeg_file_source.h"

#include <cerrno>
#include <type_traits>

#include <jerror.h>

namespace usbpanel {

namespace {

// Feeds libjpeg from a PictureFile through one 64 KiB buffer, refilled whenever libjpeg has used
// it up. useJpegFileSource installs the callbacks, and each gets back to its JpegFileSource
// through the owner pointer stored behind libjpeg's source manager. Reading and skipping share
// fillInputBuffer, so the end of the file is handled in one place.
JpegFileSource& sourceOf(j_decompress_ptr cinfo) {
  static_assert(std::is_standard_layout_v<JpegFileSource::Manager>);
  return *reinterpret_cast<JpegFileSource::Manager*>(cinfo->src)->owner;
}

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
  JpegFileSource& source = sourceOf(cinfo);
  const long got = source.file.readSome(source.buffer.get(), JpegFileSource::kBufferBytes);
  if (got < 0) {
    // Saved first, because ERREXIT leaves by the error handler and does not come back here.
    source.readError = errno;
    ERREXIT(cinfo, JERR_FILE_READ);
  }
  if (got == 0) {
    if (source.startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A file cut short, or one that shrank while read: the memory source's fake end of image.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // Static, since libjpeg reads these bytes after this function has returned.
    static const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};
    source.manager.base.next_input_byte = kEndOfImage;
    source.manager.base.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  source.startOfFile = false;
  source.manager.base.next_input_byte = source.buffer.get();
  source.manager.base.bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& manager = sourceOf(cinfo).manager.base;
  auto left = static_cast<std::size_t>(count);
  // Skipping 100000 bytes with 60000 buffered uses those up, refills, and steps 40000 into the new
  // piece.
  while (left > manager.bytes_in_buffer) {
    left -= manager.bytes_in_buffer;
    // At the end it gives the fake end of image, and so never suspends.
    fillInputBuffer(cinfo);
  }
  manager.next_input_byte += left;
  manager.bytes_in_buffer -= left;
}

void termSource(j_decompress_ptr) {}

}  // namespace

JpegFileSource::JpegFileSource(PictureFile& from)
    : file(from), buffer(std::make_unique<JOCTET[]>(kBufferBytes)) {}

void useJpegFileSource(jpeg_decompress_struct& cinfo, JpegFileSource& source) {
  source.manager.base.init_source = initSource;
  source.manager.base.fill_input_buffer = fillInputBuffer;
  source.manager.base.skip_input_data = skipInputData;
  source.manager.base.resync_to_restart = jpeg_resync_to_restart;
  source.manager.base.term_source = termSource;
  // With no bytes on offer, libjpeg's first read calls fillInputBuffer.
  source.manager.base.next_input_byte = nullptr;
  source.manager.base.bytes_in_buffer = 0;
  // The source holds a pointer to itself and cinfo one into it, so it must stay in place until the
  // decode is over.
  source.manager.owner = &source;
  cinfo.src = &source.manager.base;
}

}  // namespace usbpanel
