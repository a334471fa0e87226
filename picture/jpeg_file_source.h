// SPDX-License-Identifier: MIT
#pragma once
// A libjpeg data source that reads an open picture file a piece at a time, so that the file is never
// held whole: a progressive file's bytes are done with once libjpeg has its coefficients, a
// baseline file's as its rows come out. At the end of the file it behaves as libjpeg's memory
// source does at the end of its buffer.

#include <cstddef>
#include <memory>

#include <jpeglib.h>

#include "picture/file_bytes.h"

namespace usbpanel {

struct JpegFileSource {
  explicit JpegFileSource(PictureFile& from);

  // libjpeg hands back a pointer to `base`, the first member, and so to the whole.
  struct Manager {
    jpeg_source_mgr base{};
    JpegFileSource* owner = nullptr;
  } manager;
  PictureFile& file;
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  std::unique_ptr<JOCTET[]> buffer;
  bool startOfFile = true;
  int readError = 0;  // the errno of a failed read, which ended the decode with JERR_FILE_READ
};

void useJpegFileSource(jpeg_decompress_struct& cinfo, JpegFileSource& source);

}  // namespace usbpanel
