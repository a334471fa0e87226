// SPDX-License-Identifier: MIT
#pragma once
// JPEG decoding through libjpeg: full size, float IDCT, block smoothing, as djpeg -dct float does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "picture/bitmap.h"
#include "picture/picture_limits.h"

namespace usbpanel {

struct JpegOptions {
  // A display of 8 bits per pixel or fewer: colour files are reduced to 236 colours as well.
  bool lowColourDisplay = false;
  // A picture with more pixels is decoded at the smallest libjpeg scale (1/8 .. 7/8) at which it
  // is still large enough for the panel (see JpegRowSink::largeEnough), or else the largest that fits.
  std::size_t maxPixels = kMaxPicturePixels;
  // Every picture is decoded as one over maxPixels is, trading exact bytes for time: libjpeg's
  // scaled inverse DCT instead of the floating-point one, and fewer pixels for the box filter.
  bool fast = false;
  // A progressive file whose scans decode more blocks than this in all is refused (see jpeg_errors.h).
  std::uint64_t maxScanBlocks = kMaxJpegScanBlocks;
  // After a decode that succeeded, each distinct warning libjpeg gave (a file cut short, corrupt
  // data), as "JPEG warning #N: libjpeg's text". May be empty.
  std::function<void(const std::string&)> warning;
  // After a decode that succeeded, when the data ended before the picture did (the rest filled in
  // as libjpeg fills it). May be empty.
  std::function<void()> endedEarly;
};

// Where decoded rows go, chosen once the size they come out at is known.
class JpegRowSink {
 public:
  virtual ~JpegRowSink() = default;
  // Once, before any row: the decoded size and the file's EXIF Orientation value (0 when none).
  virtual void start(int width, int height, int exifOrientation) = 0;
  // Before start: whether a picture decoded at this size still gives the panel every pixel it shows
  // without enlarging. This one: at least 800 x 480 either way round.
  virtual bool largeEnough(int width, int height, int exifOrientation) const;
  // Room for row y, `width` pixels. Rows come in batches of kJpegRowsPerBatch (the rows with the
  // same y / kJpegRowsPerBatch); the room must last until its batch is done or the picture ends.
  virtual Rgb* row(int y) = 0;
  // Rows first .. first + count - 1 are in, all of one batch.
  virtual void rowsDone(int first, int count) = 0;
};

inline constexpr int kJpegRowsPerBatch = 16;

// Throws usbpanel::Error "JPEG error #N: libjpeg's text" (N: libjpeg's message number) when
// libjpeg fails, or refuses the file (a file of too many scans is such an error, see jpeg_errors.h);
// an exception from the sink propagates.
void decodeJpeg(std::span<const std::uint8_t> data, const JpegOptions& options, JpegRowSink& sink);

// Throws as the other overload does.
Bitmap decodeJpeg(std::span<const std::uint8_t> data, const JpegOptions& options = {});
// Reads the file a piece at a time as libjpeg asks for it, never whole. Throws as decodeJpeg does,
// and usbpanel::Error when the file cannot be opened (see PictureFile) or read.
void decodeJpegFile(const std::string& path, const JpegOptions& options, JpegRowSink& sink);
// Throws as the other overload does.
Bitmap decodeJpegFile(const std::string& path, const JpegOptions& options = {});

}  // namespace usbpanel
