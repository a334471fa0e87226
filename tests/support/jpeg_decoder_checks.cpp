// SPDX-License-Identifier: MIT
#include "support/jpeg_decoder_checks.h"

#include <unistd.h>

#include <fstream>

#include "common/error.h"
#include "support/djpeg.h"

namespace usbpanel::testing {

namespace {

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE returns from the function it stands in, so this one has to return void. After a
  // failure saved() still hands back the path.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// JPEG numbers are big-endian.
void putBigEndian16(Bytes& jpeg, std::size_t at, unsigned value) {
  // 300 is 0x012C and goes in as 01 2C; at() throws instead of writing past the end.
  jpeg.at(at) = static_cast<std::uint8_t>(value >> 8);
  jpeg.at(at + 1) = static_cast<std::uint8_t>(value & 0xFF);
}

// After kFramePrecision in a frame header.
constexpr std::size_t kFrameHeight = 5;
constexpr std::size_t kFrameWidth = 7;

}  // namespace

std::size_t findMarker(const Bytes& jpeg, std::uint8_t code) {
  std::size_t at = 2;  // past SOI
  // Four bytes must remain: the marker's two and the length's two, all read below.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    if (jpeg[at + 1] == code) return at;
    if (jpeg[at + 1] == 0xDA) break;  // scan data follows: no more plain segments
    // The length counts its own two bytes but not the marker's, hence the extra 2: FF E0 00 10 at
    // offset 2 leads to 2 + 2 + 16 = 20.
    at += 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
  }
  return std::string::npos;
}

std::size_t frameMarker(const Bytes& jpeg) {
  const std::size_t baseline = findMarker(jpeg, 0xC0);
  return baseline != std::string::npos ? baseline : findMarker(jpeg, 0xC2);
}

// Entropy-coded data stuffs every 0xFF, so each FF DA is a scan header.
Bytes withScans(Bytes jpeg, int scans) {
  // Needs a file with at least one scan and EOI as its last two bytes. With one scan and `scans`
  // 3, two copies are added; with `scans` or more already there, the file comes back unchanged.
  std::size_t last = 0;
  int count = 0;
  for (std::size_t at = 0; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) {
      last = at;
      ++count;
    }
  }
  // A copy of its own, because insert() must not be given iterators into the vector it grows.
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last), jpeg.end() - 2);  // up to EOI
  jpeg.resize(jpeg.size() - 2);
  for (; count < scans; ++count) jpeg.insert(jpeg.end(), scan.begin(), scan.end());
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  return jpeg;
}

// Only the header changes: the scan data still codes the old size, so the two no longer agree.
Bytes withFrameSize(Bytes jpeg, unsigned width, unsigned height) {
  const std::size_t frame = frameMarker(jpeg);
  putBigEndian16(jpeg, frame + kFrameHeight, height);
  putBigEndian16(jpeg, frame + kFrameWidth, width);
  return jpeg;
}

::testing::AssertionResult samePicture(const Bitmap& actual, const Bitmap& expected) {
  // Checked first, or two empty pictures would pass as equal.
  if (expected.empty()) return ::testing::AssertionFailure() << "djpeg wrote no picture";
  if (actual.width() != expected.width() || actual.height() != expected.height()) {
    return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", djpeg "
                                         << expected.width() << "x" << expected.height();
  }
  int differing = 0;
  std::string first;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      const Rgb a = actual.pixel(x, y);
      const Rgb e = expected.pixel(x, y);
      if (a == e) continue;
      if (differing++ == 0) {
        first = "first at (" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(a.r) + "," +
                std::to_string(a.g) + "," + std::to_string(a.b) + " vs djpeg " + std::to_string(e.r) + "," +
                std::to_string(e.g) + "," + std::to_string(e.b);
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ from djpeg, " << first;
}

std::string libjpegError(int code, const std::string& text) { return "JPEG error #" + std::to_string(code) + ": " + text; }

// Catches only Error; an exception of another type goes on to the caller.
std::string errorFrom(const std::function<void()>& decode) {
  try {
    decode();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

// A second call with the same name in one test overwrites the first file.
std::filesystem::path JpegDecoderTest::saved(const Bytes& jpeg, const std::string& name) {
  const std::filesystem::path path = folder_.path(name);
  writeFile(path, jpeg);
  return path;
}

// A fatal failure here keeps googletest from running the test body, where a missing djpeg would
// show only as an empty picture.
void DjpegTest::SetUp() {
  ASSERT_EQ(::access(kDjpeg, X_OK), 0)
      << kDjpeg << " is missing: scripts/setup installs it (Debian package libjpeg-turbo-progs)";
}

}  // namespace usbpanel::testing
