// SPDX-License-Identifier: MIT
#include "picture/jpeg_decoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "common/error.h"
#include "common/panel_geometry.h"
#include "picture/cmyk_rows.h"
#include "picture/exif_orientation.h"
#include "picture/jpeg_early_end.h"
#include "picture/file_bytes.h"
#include "picture/jpeg_file_source.h"
#include "picture/jpeg_errors.h"

namespace usbpanel {

namespace {

// libjpeg's own buffers (a progressive file's coefficients, the two-pass quantiser's picture) stay
// under this, so a giant file fails with a libjpeg error instead of exhausting memory; the Bitmap
// (at most kMaxPicturePixels) comes on top.
constexpr long kLibjpegMemoryLimit = 512L * 1024 * 1024;
// The palette a display of 8 bits per pixel is given, as djpeg -colors 236 makes it.
constexpr int kQuantisedColours = 236;
// Scanlines asked for per call: enough that libjpeg never buffers them itself.
constexpr int kRowsPerRead = kJpegRowsPerBatch;
// The EXIF segment, kept whole (its length field cannot say more).
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr unsigned kMaxMarkerLength = 0xFFFF;
// libjpeg-turbo decodes at N/8 for N = 1..8.
constexpr unsigned kScaleDenominator = 8;

static_assert(sizeof(Rgb) == 3 && alignof(Rgb) == 1, "Bitmap rows must be libjpeg's RGB scanlines");
static_assert(sizeof(JSAMPLE) == 1, "8-bit libjpeg expected");

enum class Outcome { Decoded, LibjpegFailed, TooLarge };

// Everything the decode touches lives here, in the caller's frame, so that a longjmp out of libjpeg
// skips no destructor and leaves no object half-changed in the frame that called setjmp.
struct Decode {
  Decode(const JpegOptions& opts, JpegRowSink& rowSink) : options(opts), sink(rowSink) {}
  ~Decode() { jpeg_destroy_decompress(&cinfo); }  // safe on a struct that was never created
  Decode(const Decode&) = delete;
  Decode& operator=(const Decode&) = delete;

  const JpegOptions& options;
  jpeg_decompress_struct cinfo{};
  JpegErrors errors;
  std::jmp_buf jump{};
  JpegRowSink& sink;
  // The full-size dimensions, for the message when even 1/8 is too large.
  JDIMENSION fullWidth = 0;
  JDIMENSION fullHeight = 0;
};

std::size_t outputPixels(const jpeg_decompress_struct& cinfo) {
  return std::size_t{cinfo.output_width} * std::size_t{cinfo.output_height};
}

// Picks the largest N/8 scale whose output fits in maxPixels; false when not even 1/8 does.
bool fitScale(jpeg_decompress_struct& cinfo, std::size_t maxPixels) {
  jpeg_calc_output_dimensions(&cinfo);
  if (outputPixels(cinfo) <= maxPixels) return true;
  for (unsigned numerator = kScaleDenominator - 1; numerator >= 1; --numerator) {
    cinfo.scale_num = numerator;
    cinfo.scale_denom = kScaleDenominator;
    jpeg_calc_output_dimensions(&cinfo);
    if (outputPixels(cinfo) <= maxPixels) return true;
  }
  return false;
}

// Over maxPixels (or always, when fast), the smallest N/8 scale the sink finds large enough: most
// of the work of a giant picture's decode is in pixels the box filter would only average away.
// Kept out of the frame that calls setjmp: inlined there, GCC 12 at -O2 ran the loop past a scale
// the sink had found large enough.
[[gnu::noinline]] bool smallestEnoughScale(jpeg_decompress_struct& cinfo, const JpegOptions& options,
                                          const JpegRowSink& sink, int exifOrientation) {
  jpeg_calc_output_dimensions(&cinfo);
  if (!options.fast && outputPixels(cinfo) <= options.maxPixels) return false;
  for (unsigned numerator = 1; numerator <= kScaleDenominator; ++numerator) {
    cinfo.scale_num = numerator;
    cinfo.scale_denom = kScaleDenominator;
    jpeg_calc_output_dimensions(&cinfo);
    if (outputPixels(cinfo) > options.maxPixels) break;
    if (sink.largeEnough(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                         exifOrientation)) {
      return true;
    }
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  return false;
}

int savedExifOrientation(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != kExifMarker) continue;
    const int value = exifOrientation(std::span<const std::uint8_t>(marker->data, marker->data_length));
    if (value != 0) return value;
  }
  return 0;
}

// The rows of the next read: to the end of the batch, and never past the picture's last row. Asked
// for more, the two-pass quantiser gives a row beyond the last (a luma sampled three rows high, 257
// rows), which the sink has no room for.
JDIMENSION rowsToRead(const jpeg_decompress_struct& cinfo) {
  const JDIMENSION first = cinfo.output_scanline;
  return std::min<JDIMENSION>(kRowsPerRead - first % kRowsPerRead, cinfo.output_height - first);
}

// Each loop below ends early once JpegEarlyEnd says the rest is copies of the last row.
void readRgbRows(jpeg_decompress_struct& cinfo, JpegRowSink& sink, const JpegErrors& errors) {
  JpegEarlyEnd early(cinfo);
  std::array<JSAMPROW, kRowsPerRead> rows{};
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION count = rowsToRead(cinfo);
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = reinterpret_cast<JSAMPROW>(sink.row(static_cast<int>(first + i)));
    }
    const JDIMENSION read = jpeg_read_scanlines(&cinfo, rows.data(), count);
    const bool rest = read > 0 && early.restIsLast(cinfo, errors, reinterpret_cast<const Rgb*>(rows[read - 1]));
    sink.rowsDone(static_cast<int>(first), static_cast<int>(read));
    if (rest) return early.fill(sink, static_cast<int>(cinfo.output_scanline));
  }
}

void readCmykRows(jpeg_decompress_struct& cinfo, JpegRowSink& sink, const JpegErrors& errors) {
  JpegEarlyEnd early(cinfo);
  // From libjpeg's image pool: freed by jpeg_destroy_decompress whichever way the decode ends.
  JSAMPARRAY inks = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.output_width * 4, kRowsPerRead);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION count = jpeg_read_scanlines(&cinfo, inks, rowsToRead(cinfo));
    Rgb* out = nullptr;
    for (JDIMENSION i = 0; i < count; ++i) {
      out = sink.row(static_cast<int>(first + i));
      cmykRowToRgb(inks[i], out, cinfo.output_width, cinfo.saw_Adobe_marker);
    }
    const bool rest = out != nullptr && early.restIsLast(cinfo, errors, out);
    sink.rowsDone(static_cast<int>(first), static_cast<int>(count));
    if (rest) return early.fill(sink, static_cast<int>(cinfo.output_scanline));
  }
}

// The quantiser gives one palette index per pixel; the palette turns it back into 24-bit colour.
void readPaletteRows(jpeg_decompress_struct& cinfo, JpegRowSink& sink, const JpegErrors& errors) {
  JpegEarlyEnd early(cinfo);
  // From libjpeg's image pool: freed by jpeg_destroy_decompress whichever way the decode ends.
  JSAMPARRAY indices = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                  cinfo.output_width, kRowsPerRead);
  const bool gray = cinfo.out_color_components == 1;
  const JSAMPROW red = cinfo.colormap[0];
  const JSAMPROW green = gray ? red : cinfo.colormap[1];
  const JSAMPROW blue = gray ? red : cinfo.colormap[2];
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION count = jpeg_read_scanlines(&cinfo, indices, rowsToRead(cinfo));
    Rgb* out = nullptr;
    for (JDIMENSION i = 0; i < count; ++i) {
      const JSAMPROW in = indices[i];
      out = sink.row(static_cast<int>(first + i));
      for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
        const JSAMPLE index = in[x];
        out[x] = Rgb{red[index], green[index], blue[index]};
      }
    }
    const bool rest = out != nullptr && early.restIsLast(cinfo, errors, out);
    sink.rowsDone(static_cast<int>(first), static_cast<int>(count));
    if (rest) return early.fill(sink, static_cast<int>(cinfo.output_scanline));
  }
}

// The one function that calls setjmp. Nothing in its frame needs destroying, and after a longjmp it
// only returns.
// Either bytes in memory or a file read in pieces.
struct JpegInput {
  std::span<const std::uint8_t> bytes;
  JpegFileSource* file = nullptr;
};

Outcome runLibjpeg(Decode& d, const JpegInput& input) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  installJpegErrors(cinfo, d.errors, d.jump);
  if (setjmp(d.jump) != 0) return Outcome::LibjpegFailed;

  jpeg_create_decompress(&cinfo);
  limitJpegScans(cinfo, d.errors, d.options.maxScanBlocks);
  cinfo.mem->max_memory_to_use = kLibjpegMemoryLimit;
  if (input.file != nullptr) {
    useJpegFileSource(cinfo, *input.file);
  } else {
    jpeg_mem_src(&cinfo, input.bytes.data(), static_cast<unsigned long>(input.bytes.size()));
  }
  jpeg_save_markers(&cinfo, kExifMarker, kMaxMarkerLength);
  jpeg_read_header(&cinfo, TRUE);

  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_block_smoothing = TRUE;
  // Ink is made light here, not by libjpeg (which has no CMYK to RGB), and never quantised.
  const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (inks) {
    cinfo.out_color_space = JCS_CMYK;
  } else if (cinfo.jpeg_color_space == JCS_GRAYSCALE || d.options.lowColourDisplay) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = kQuantisedColours;
  } else {
    cinfo.out_color_space = JCS_RGB;
  }
  d.fullWidth = cinfo.image_width;
  d.fullHeight = cinfo.image_height;
  const int exifOrientation = savedExifOrientation(cinfo);
  if (!smallestEnoughScale(cinfo, d.options, d.sink, exifOrientation) && !fitScale(cinfo, d.options.maxPixels)) {
    return Outcome::TooLarge;
  }

  jpeg_start_decompress(&cinfo);
  d.sink.start(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), exifOrientation);
  if (inks) {
    readCmykRows(cinfo, d.sink, d.errors);
  } else if (cinfo.quantize_colors) {
    readPaletteRows(cinfo, d.sink, d.errors);
  } else {
    readRgbRows(cinfo, d.sink, d.errors);
  }
  // No jpeg_finish_decompress: every row is out, and what follows the scan (another scan in a
  // single-scan file, say) cannot change the picture, so it is not allowed to reject it.
  return Outcome::Decoded;
}

void decode(const JpegInput& input, const JpegOptions& options, JpegRowSink& sink) {
  Decode d(options, sink);
  switch (runLibjpeg(d, input)) {
    case Outcome::Decoded:
      reportJpegWarnings(d.errors, options.warning);
      if (options.endedEarly && jpegDataEndedEarly(d.errors)) options.endedEarly();
      break;
    case Outcome::LibjpegFailed:
      if (input.file != nullptr && input.file->readError != 0) {
        throw Error("Cannot read picture file '" + input.file->file.path() + "': " +
                    std::strerror(input.file->readError));
      }
      throw Error(jpegErrorText(d.errors));
    case Outcome::TooLarge:
      throw Error("The JPEG picture is " + std::to_string(d.fullWidth) + " x " + std::to_string(d.fullHeight) +
                  " pixels: even decoded at 1/8 size it has more than " + std::to_string(options.maxPixels) +
                  " pixels");
  }
}

// The whole picture at its decoded size.
class BitmapSink final : public JpegRowSink {
 public:
  void start(int width, int height, int) override { bitmap.setSize(width, height); }
  Rgb* row(int y) override { return bitmap.row(y); }
  void rowsDone(int, int) override {}

  Bitmap bitmap;
};

}  // namespace

bool JpegRowSink::largeEnough(int width, int height, int) const {
  return std::max(width, height) >= kPanelWidth && std::min(width, height) >= kPanelHeight;
}

void decodeJpeg(std::span<const std::uint8_t> data, const JpegOptions& options, JpegRowSink& sink) {
  decode({data}, options, sink);
}

Bitmap decodeJpeg(std::span<const std::uint8_t> data, const JpegOptions& options) {
  BitmapSink sink;
  decode({data}, options, sink);
  return std::move(sink.bitmap);
}

void decodeJpegFile(const std::string& path, const JpegOptions& options, JpegRowSink& sink) {
  PictureFile file(path);
  JpegFileSource source(file);
  decode({{}, &source}, options, sink);
}

Bitmap decodeJpegFile(const std::string& path, const JpegOptions& options) {
  BitmapSink sink;
  decodeJpegFile(path, options, sink);
  return std::move(sink.bitmap);
}

}  // namespace usbpanel
