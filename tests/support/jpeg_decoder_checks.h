// SPDX-License-Identifier: MIT
#pragma once
// What the JPEG decoder's tests share: a fixture that saves the JPEGs it makes, the comparison with
// djpeg's picture, the decoder's messages, and the edits that damage a file's segments.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "support/test_jpegs.h"
#include "support/test_pictures.h"

namespace usbpanel::testing {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 203;  // not a multiple of 16, so the edge blocks are partial
constexpr int kHeight = 117;

inline Bytes encodeJpeg(const JpegLayout& layout, int width = kWidth, int height = kHeight) {
  return makeJpeg(layout, width, height);
}

// ---- Editing a JPEG's segments --------------------------------------------------------------------

// Offset of the first marker `code` among the segments before the scan data, or npos.
std::size_t findMarker(const Bytes& jpeg, std::uint8_t code);
// Offset of the frame header, baseline or progressive.
std::size_t frameMarker(const Bytes& jpeg);
// The file with its last scan (header and data) repeated until it has `scans` in all.
Bytes withScans(Bytes jpeg, int scans);
// The file with another width and height in its frame header.
Bytes withFrameSize(Bytes jpeg, unsigned width, unsigned height);

// In a frame header: FF Cn, length (2), precision (1), height (2), width (2), components (1).
constexpr std::size_t kFramePrecision = 4;

// ---- The decoder's results ------------------------------------------------------------------------

// Pixel for pixel the same as djpeg's picture `expected`.
::testing::AssertionResult samePicture(const Bitmap& actual, const Bitmap& expected);

std::string libjpegError(int code, const std::string& text);
// What `decode` raised, or "no error".
std::string errorFrom(const std::function<void()>& decode);

inline constexpr const char* kPrematureEnd = "JPEG warning #120: Premature end of JPEG file";
inline constexpr const char* kSegmentEnd = "JPEG warning #117: Corrupt JPEG data: premature end of data segment";

// ---- Fixtures --------------------------------------------------------------------------------------

class JpegDecoderTest : public ::testing::Test {
 protected:
  std::filesystem::path saved(const Bytes& jpeg, const std::string& name = "in.jpg");

  TempDir folder_;
};

// Fails at once where djpeg, the model, is missing.
class DjpegTest : public JpegDecoderTest {
 protected:
  void SetUp() override;
};

}  // namespace usbpanel::testing
