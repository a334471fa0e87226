// SPDX-License-Identifier: MIT
// A JPEG read from its file a piece at a time decodes exactly as from memory, however its segments
// fall across the pieces.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "picture/jpeg_decoder.h"
#include "picture/jpeg_file_source.h"
#include "support/test_jpegs.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRead = JpegFileSource::kBufferBytes;
constexpr std::size_t kSoi = 2;
constexpr std::uint8_t kApp13 = 0xED;
constexpr std::uint8_t kComment = 0xFE;
constexpr std::size_t kMostSegmentBytes = 4 + 0xFFFF - 2;  // marker, length, and the most it can say

struct Segment {
  std::uint8_t marker;
  std::size_t bytes;  // all of it: FF, marker, length and content
};

// `jpeg` with `segments` after its SOI, in order. Their content is full of FF bytes, so that a
// segment skipped by the wrong count lands libjpeg on false markers.
Bytes withSegments(const Bytes& jpeg, const std::vector<Segment>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + kSoi);
  for (const Segment& s : segments) {
    const std::size_t length = s.bytes - 2;
    out.insert(out.end(), {0xFF, s.marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    for (std::size_t i = 0; i + 4 < s.bytes; ++i) {
      out.push_back(i % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(0xC0 + i % 64));
    }
  }
  out.insert(out.end(), jpeg.begin() + kSoi, jpeg.end());
  return out;
}

struct SkipCase {
  const char* name;
  std::vector<Segment> segments;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

// A segment of `bytes` that ends `past` bytes after the first read's end, behind a comment that
// puts it there.
std::vector<Segment> endingPastTheFirstRead(std::size_t bytes, std::ptrdiff_t past) {
  const std::size_t before = kRead + static_cast<std::size_t>(past) - bytes - kSoi;
  return {{kComment, before}, {kApp13, bytes}};
}

const SkipCase kSkipCases[] = {
    {"App13CrossingTheFirstRead", {{kComment, 30000}, {kApp13, 60000}}},
    {"EndingAtTheFirstRead", endingPastTheFirstRead(60000, 0)},
    {"EndingOneByteIntoTheSecondRead", endingPastTheFirstRead(60000, 1)},
    {"EndingOneByteBeforeTheFirstReadEnds", endingPastTheFirstRead(60000, -1)},
    {"LongestSegmentsBackToBack",
     {{kApp13, kMostSegmentBytes}, {kComment, kMostSegmentBytes}, {kApp13, kMostSegmentBytes}}},
};

class SkippedSegments : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkippedSegments, DecodeFromTheFileAsFromMemory) {
  const SkipCase& c = GetParam();
  const Bytes plain = testing::makeJpeg({3, 2, 2, false}, 203, 117);
  const Bytes jpeg = withSegments(plain, c.segments);
  testing::TempDir folder;
  const auto path = folder.path("in.jpg");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));

  const Bitmap expected = decodeJpeg(plain);
  EXPECT_EQ(decodeJpeg(jpeg), expected);
  EXPECT_EQ(decodeJpegFile(path.string()), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, SkippedSegments, ::testing::ValuesIn(kSkipCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbpanel
