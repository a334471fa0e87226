// SPDX-License-Identifier: MIT
// The decoder against djpeg itself: JPEGs made here with libjpeg's compressor, decoded by both, compared
// byte for byte; decoded smaller over the pixel limit; a file that changes while it is read. Its
// errors and warnings are in jpeg_errors_test.cpp.

#include "picture/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/djpeg.h"
#include "support/jpeg_decoder_checks.h"

namespace usbpanel {
namespace {

using testing::Bytes;
using testing::DjpegTest;
using testing::encodeJpeg;
using testing::errorFrom;
using testing::findMarker;
using testing::JpegDecoderTest;
using testing::k420;
using testing::k422;
using testing::k444;
using testing::kGray;
using testing::kGrayProgressive;
using testing::kHeight;
using testing::kPrematureEnd;
using testing::kProgressive420;
using testing::kSegmentEnd;
using testing::kTallLuma;
using testing::kWidth;
using testing::runDjpeg;
using testing::samePicture;
using Layout = testing::JpegLayout;

// ---- Pixels equal to djpeg's ----------------------------------------------------------------------

enum class Damage { None, Truncated, SecondScanAfterPicture };

struct DjpegCase {
  const char* name;
  Layout layout;
  bool lowColourDisplay;
  Damage damage = Damage::None;
  double keep = 1.0;  // the fraction of the file kept when truncated
  int height = kHeight;
};

void PrintTo(const DjpegCase& c, std::ostream* os) { *os << c.name; }

Bytes damaged(Bytes jpeg, const DjpegCase& c) {
  switch (c.damage) {
    case Damage::None:
      break;
    case Damage::Truncated:
      jpeg.resize(static_cast<std::size_t>(static_cast<double>(jpeg.size()) * c.keep));
      break;
    case Damage::SecondScanAfterPicture: {
      // The scan (header, data) repeated in place of EOI: libjpeg only objects once the picture is out.
      const std::size_t scan = findMarker(jpeg, 0xDA);
      const Bytes again(jpeg.begin() + static_cast<std::ptrdiff_t>(scan), jpeg.end());
      jpeg.resize(jpeg.size() - 2);
      jpeg.insert(jpeg.end(), again.begin(), again.end());
      break;
    }
  }
  return jpeg;
}

class MatchesDjpeg : public DjpegTest, public ::testing::WithParamInterface<DjpegCase> {};

TEST_P(MatchesDjpeg, FromMemoryAndFromFile) {
  const DjpegCase& c = GetParam();
  const Bytes jpeg = damaged(encodeJpeg(c.layout, kWidth, c.height), c);
  const std::filesystem::path path = saved(jpeg);
  const bool quantised = c.layout.components == 1 || c.lowColourDisplay;
  const Bitmap expected = runDjpeg(path, quantised ? "-colors 236" : "");

  JpegOptions options;
  options.lowColourDisplay = c.lowColourDisplay;
  EXPECT_TRUE(samePicture(decodeJpeg(jpeg, options), expected));
  EXPECT_TRUE(samePicture(decodeJpegFile(path.string(), options), expected));
}

const DjpegCase kDjpegCases[] = {
    {"Baseline420", k420, false},
    {"Baseline422", k422, false},
    {"Baseline444", k444, false},
    {"Progressive420", kProgressive420, false},
    {"Grayscale", kGray, false},
    {"GrayscaleProgressive", kGrayProgressive, false},
    {"GrayscaleOnLowColourDisplay", kGray, true},
    {"LowColour420", k420, true},
    {"LowColourProgressive", kProgressive420, true},
    // Asked for rows to the end of a batch, the quantiser gives one past the last of these 257.
    {"LowColourTallLuma", kTallLuma, true, Damage::None, 1.0, 257},
    {"TruncatedBaseline", k420, false, Damage::Truncated, 0.55},
    // Cut before the refinement scans, so the blocks that never got them are smoothed.
    {"TruncatedProgressive", kProgressive420, false, Damage::Truncated, 0.4},
    {"TruncatedGrayscale", kGray, false, Damage::Truncated, 0.5},
    {"SecondScanAfterPicture", k420, false, Damage::SecondScanAfterPicture},
};

INSTANTIATE_TEST_SUITE_P(Files, MatchesDjpeg, ::testing::ValuesIn(kDjpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Too many pixels: decoded smaller --------------------------------------------------------------

int scaled(int length, int eighths) { return (length * eighths + 7) / 8; }

std::size_t pixelsAt(int eighths) {
  return static_cast<std::size_t>(scaled(kWidth, eighths)) * static_cast<std::size_t>(scaled(kHeight, eighths));
}

struct ScaleCase {
  const char* name;
  std::size_t maxPixels;
  int expectedEighths;
  bool lowColourDisplay = false;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class ScaledDecode : public DjpegTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaledDecode, PicksTheLargestScaleThatFits) {
  const ScaleCase& c = GetParam();
  const Bytes jpeg = encodeJpeg(k420);
  JpegOptions options;
  options.maxPixels = c.maxPixels;
  options.lowColourDisplay = c.lowColourDisplay;
  const Bitmap picture = decodeJpeg(jpeg, options);

  EXPECT_EQ(picture.width(), scaled(kWidth, c.expectedEighths));
  EXPECT_EQ(picture.height(), scaled(kHeight, c.expectedEighths));
  const std::string arguments =
      "-scale " + std::to_string(c.expectedEighths) + "/8" + (c.lowColourDisplay ? " -colors 236" : "");
  EXPECT_TRUE(samePicture(picture, runDjpeg(saved(jpeg), arguments)));
}

const ScaleCase kScaleCases[] = {
    {"ExactlyFullSize", pixelsAt(8), 8},
    {"OnePixelTooMany", pixelsAt(8) - 1, 7},
    {"Half", pixelsAt(4), 4},
    {"JustUnderFiveEighths", pixelsAt(5) - 1, 4},
    {"Quarter", pixelsAt(2), 2},
    {"Eighth", pixelsAt(1), 1},
    {"EighthOnLowColourDisplay", pixelsAt(1), 1, true},
};

INSTANTIATE_TEST_SUITE_P(Limits, ScaledDecode, ::testing::ValuesIn(kScaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JpegDecoderTest, TooLargeEvenAtOneEighthIsRefused) {
  JpegOptions options;
  options.maxPixels = pixelsAt(1) - 1;
  try {
    decodeJpeg(encodeJpeg(k420), options);
    FAIL() << "decoded a picture over the limit";
  } catch (const Error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("203 x 117"), std::string::npos) << message;
    EXPECT_NE(message.find("1/8"), std::string::npos) << message;
  }
}

// ---- A file that changes while it is decoded ------------------------------------------------------

// Keeps the rows, and empties the file as soon as the decoded size is known.
class EmptyingSink final : public JpegRowSink {
 public:
  explicit EmptyingSink(std::filesystem::path path) : path_(std::move(path)) {}
  void start(int width, int height, int) override {
    std::filesystem::resize_file(path_, 0);
    picture.setSize(width, height);
  }
  Rgb* row(int y) override { return picture.row(y); }
  void rowsDone(int, int) override {}

  Bitmap picture;

 private:
  std::filesystem::path path_;
};

bool sameRow(const Bitmap& a, const Bitmap& b, int y) {
  for (int x = 0; x < a.width(); ++x) {
    if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
  }
  return true;
}

TEST_F(JpegDecoderTest, AFileEmptiedWhileDecodingEndsAsACutShortFileAndAProgressiveOneIsAlreadyRead) {
  // Far more than is read at a time, so that most of a baseline file is still unread at the start.
  constexpr int kBigWidth = 1600;
  constexpr int kBigHeight = 1200;
  for (const Layout& layout : {k420, kProgressive420}) {
    SCOPED_TRACE(layout.progressive ? "progressive" : "baseline");
    const Bytes jpeg = encodeJpeg(layout, kBigWidth, kBigHeight);
    ASSERT_GT(jpeg.size(), 500000u);
    const Bitmap whole = decodeJpeg(jpeg);
    const std::filesystem::path path = saved(jpeg);

    std::vector<std::string> warnings;
    JpegOptions options;
    options.warning = [&warnings](const std::string& warning) { warnings.push_back(warning); };
    EmptyingSink sink(path);
    decodeJpegFile(path.string(), options, sink);
    ASSERT_EQ(std::filesystem::file_size(path), 0u);
    ASSERT_EQ(sink.picture.width(), kBigWidth);
    ASSERT_EQ(sink.picture.height(), kBigHeight);
    EXPECT_TRUE(sameRow(sink.picture, whole, 0));
    if (layout.progressive) {
      // Its coefficients were all in before the first row came out.
      EXPECT_TRUE(samePicture(sink.picture, whole));
      EXPECT_EQ(warnings, std::vector<std::string>{});
    } else {
      EXPECT_FALSE(sameRow(sink.picture, whole, kBigHeight - 1));
      EXPECT_EQ(warnings, (std::vector<std::string>{kPrematureEnd, kSegmentEnd}));
    }
  }
}

// ---- Files that cannot be read -------------------------------------------------------------------

TEST_F(JpegDecoderTest, MissingFileNamesTheFileAndTheReason) {
  const std::string path = folder_.path("absent.jpg").string();
  EXPECT_EQ(errorFrom([&] { decodeJpegFile(path); }), "Cannot open picture file '" + path + "': " + std::strerror(ENOENT));
}

TEST_F(JpegDecoderTest, FolderNamesTheFileAndTheReason) {
  const std::string path = folder_.path("").string();
  EXPECT_EQ(errorFrom([&] { decodeJpegFile(path); }), "Cannot open picture file '" + path + "': " + std::strerror(EISDIR));
}

}  // namespace
}  // namespace usbpanel
