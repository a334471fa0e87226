// SPDX-License-Identifier: MIT
#pragma once
// A small file can claim a huge picture: once its data has ended, libjpeg decodes every block still
// to come as empty, at full cost, into rows that are all alike. Past a margin for the blocks that
// reach back across the end, the rest of such a picture is given as copies of its last decoded row,
// when there is more of it than a large photo: a few seconds of nothing saved, whatever the file
// claims. Only a single-scan file is decoded as its data comes; a progressive one has read all of
// its data before the first row.

#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "picture/jpeg_decoder.h"
#include "picture/jpeg_errors.h"

namespace usbpanel {

class JpegEarlyEnd {
 public:
  // After jpeg_start_decompress.
  explicit JpegEarlyEnd(const jpeg_decompress_struct& cinfo);

  // After a batch of rows has been read, before it is handed on: whether the rest is copies of the
  // last of them. Then `lastRow` is that row, to be given to fill() once the batch is handed on.
  bool restIsLast(const jpeg_decompress_struct& cinfo, const JpegErrors& errors, const Rgb* lastRow);
  // Every row from `from` to the end, as copies of the last row, in the sink's batches.
  void fill(JpegRowSink& sink, int from) const;

 private:
  bool applies_ = false;
  JDIMENSION width_ = 0;
  JDIMENSION height_ = 0;
  JDIMENSION margin_ = 0;     // output rows after the end that may still show data from before it
  JDIMENSION endedAt_ = 0;    // the first output row read after the data ended; 0 until it did
  std::vector<Rgb> last_;
};

}  // namespace usbpanel
