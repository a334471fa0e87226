// SPDX-License-Identifier: MIT
// The decoder against djpeg itself: JPEGs made here with libjpeg's compressor, decoded by both, compared
// byte for byte.

#include "picture/jpeg_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h: the J_MESSAGE_CODE numbers the decoder reports.
#include <jerror.h>

#include "common/error.h"
#include "picture/jpeg_errors.h"
#include "support/djpeg.h"
#include "support/test_jpegs.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::kDjpeg;
constexpr int kWidth = 203;  // not a multiple of 16, so the edge blocks are partial
constexpr int kHeight = 117;

// ---- Making JPEGs -------------------------------------------------------------------------------

using Layout = testing::JpegLayout;

Bytes encodeJpeg(const Layout& layout, int width = kWidth, int height = kHeight) {
  return testing::makeJpeg(layout, width, height);
}

// Offset of the first marker `code` among the segments before the scan data, or npos.
std::size_t findMarker(const Bytes& jpeg, std::uint8_t code) {
  std::size_t at = 2;  // past SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    if (jpeg[at + 1] == code) return at;
    if (jpeg[at + 1] == 0xDA) break;  // scan data follows: no more plain segments
    at += 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
  }
  return std::string::npos;
}

std::size_t frameMarker(const Bytes& jpeg) {
  const std::size_t baseline = findMarker(jpeg, 0xC0);
  return baseline != std::string::npos ? baseline : findMarker(jpeg, 0xC2);
}

// The file with its last scan (header and data) repeated until it has `scans` in all. Entropy-coded
// data stuffs every 0xFF, so each FF DA is a scan header.
Bytes withScans(Bytes jpeg, int scans) {
  std::size_t last = 0;
  int count = 0;
  for (std::size_t at = 0; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) {
      last = at;
      ++count;
    }
  }
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last), jpeg.end() - 2);  // up to EOI
  jpeg.resize(jpeg.size() - 2);
  for (; count < scans; ++count) jpeg.insert(jpeg.end(), scan.begin(), scan.end());
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  return jpeg;
}

// JPEG numbers are big-endian.
void putBigEndian16(Bytes& jpeg, std::size_t at, unsigned value) {
  jpeg.at(at) = static_cast<std::uint8_t>(value >> 8);
  jpeg.at(at + 1) = static_cast<std::uint8_t>(value & 0xFF);
}

// In a frame header: FF Cn, length (2), precision (1), height (2), width (2), components (1).
constexpr std::size_t kFramePrecision = 4;
constexpr std::size_t kFrameHeight = 5;
constexpr std::size_t kFrameWidth = 7;

Bytes withFrameSize(Bytes jpeg, unsigned width, unsigned height) {
  const std::size_t frame = frameMarker(jpeg);
  putBigEndian16(jpeg, frame + kFrameHeight, height);
  putBigEndian16(jpeg, frame + kFrameWidth, width);
  return jpeg;
}

// ---- djpeg and files ----------------------------------------------------------------------------

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

using testing::runDjpeg;

::testing::AssertionResult samePicture(const Bitmap& actual, const Bitmap& expected) {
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

class JpegDecoderTest : public ::testing::Test {
 protected:
  std::filesystem::path saved(const Bytes& jpeg, const std::string& name = "in.jpg") {
    const std::filesystem::path path = folder_.path(name);
    writeFile(path, jpeg);
    return path;
  }

  testing::TempDir folder_;
};

class DjpegTest : public JpegDecoderTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::access(kDjpeg, X_OK), 0)
        << kDjpeg << " is missing: scripts/setup installs it (Debian package libjpeg-turbo-progs)";
  }
};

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

constexpr Layout k420{3, 2, 2, false};
constexpr Layout k422{3, 2, 1, false};
constexpr Layout k444{3, 1, 1, false};
constexpr Layout kProgressive420{3, 2, 2, true};
constexpr Layout kGray{1, 1, 1, false};
constexpr Layout kGrayProgressive{1, 1, 1, true};
constexpr Layout kTallLuma{3, 1, 3, false};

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

// ---- libjpeg errors ----------------------------------------------------------------------------------

std::string libjpegError(int code, const std::string& text) { return "JPEG error #" + std::to_string(code) + ": " + text; }

std::string errorFrom(const std::function<void()>& decode) {
  try {
    decode();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

struct BrokenCase {
  const char* name;
  Bytes (*make)();
  int code;
  const char* text;  // libjpeg's own, after the number
};

const BrokenCase kBrokenCases[] = {
    {"Empty", [] { return Bytes{}; }, JERR_INPUT_EMPTY, "Empty input file"},
    {"NotAJpeg", [] { return Bytes{'B', 'M', 0x36, 0x10, 0, 0, 0, 0, 0, 0}; }, JERR_NO_SOI,
     "Not a JPEG file: starts with 0x42 0x4d"},
    {"TwelveBitPrecision",
     [] {
       Bytes jpeg = encodeJpeg(k420);
       jpeg[frameMarker(jpeg) + kFramePrecision] = 12;
       return jpeg;
     },
     JERR_BAD_PRECISION, "Unsupported JPEG data precision 12"},
    {"ZeroWidth", [] { return withFrameSize(encodeJpeg(k420), 0, kHeight); }, JERR_EMPTY_IMAGE,
     "Empty JPEG image (DNL not supported)"},
    {"HeadersWithoutScan",
     [] {
       Bytes jpeg = encodeJpeg(k420);
       jpeg.resize(findMarker(jpeg, 0xDA));
       return jpeg;
     },
     JERR_SOF_NO_SOS, "Invalid JPEG file structure: missing SOS marker"},
    // Its coefficients alone would need gigabytes; libjpeg's memory limit stops it before any is made.
    {"GiantProgressive", [] { return withFrameSize(encodeJpeg(kProgressive420), 30000, 30000); },
     JERR_NO_BACKING_STORE, "Backing store not supported"},
    // One scan repeated until each pass over the picture's blocks costs more than any picture needs.
    {"OneScanMoreThanTheLimit", [] { return withScans(encodeJpeg(kProgressive420), kMaxJpegScans + 1); },
     kTooManyScansMessage, "Too many scans (more than 500)"},
    {"ScanBomb", [] { return withScans(encodeJpeg(kProgressive420), 5000); }, kTooManyScansMessage,
     "Too many scans (more than 500)"},
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenJpeg : public JpegDecoderTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenJpeg, ReportsLibjpegsMessageNumber) {
  const BrokenCase& c = GetParam();
  const Bytes jpeg = c.make();
  const std::filesystem::path path = saved(jpeg);
  EXPECT_EQ(errorFrom([&] { decodeJpeg(jpeg); }), libjpegError(c.code, c.text));
  EXPECT_EQ(errorFrom([&] { decodeJpegFile(path.string()); }), libjpegError(c.code, c.text));
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenJpeg, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The work a progressive file's scans may ask for -----------------------------------------------

struct ScanBudgetCase {
  const char* name;
  std::uint64_t budget;
  int scans;
  bool refused;
};

// The usual ten-scan 4:2:0 progression of a 203 x 117 picture decodes 3,172 blocks: 598 in each of
// its two interleaved DC scans, 390 in each of four luma AC scans, 104 in each of four chroma ones.
// Its last scan is a luma one: each repeat of it costs 390 more.
constexpr std::uint64_t kTenScanBlocks = 3172;

const ScanBudgetCase kScanBudgetCases[] = {
    {"AtTheBudget", kTenScanBlocks, 10, false},
    {"OneBlockOver", kTenScanBlocks - 1, 10, true},
    {"RepeatedScanAtTheBudget", kTenScanBlocks + 390, 11, false},
    {"RepeatedScanOver", kTenScanBlocks + 389, 11, true},
};

void PrintTo(const ScanBudgetCase& c, std::ostream* os) { *os << c.name; }

class ScanBudget : public JpegDecoderTest, public ::testing::WithParamInterface<ScanBudgetCase> {};

TEST_P(ScanBudget, CountsTheBlocksOfEveryScan) {
  const ScanBudgetCase& c = GetParam();
  JpegOptions options;
  options.maxScanBlocks = c.budget;
  const Bytes jpeg = withScans(encodeJpeg(kProgressive420), c.scans);
  if (c.refused) {
    EXPECT_EQ(errorFrom([&] { decodeJpeg(jpeg, options); }),
              libjpegError(kTooManyScanBlocksMessage, "Too many scans for a picture this large (more than " +
                                                          std::to_string(c.budget) + " blocks to decode)"));
  } else {
    EXPECT_EQ(decodeJpeg(jpeg, options).width(), kWidth);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, ScanBudget, ::testing::ValuesIn(kScanBudgetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- libjpeg warnings ----------------------------------------------------------------------------

struct WarningCase {
  const char* name;
  Bytes (*make)();
  std::vector<std::string> warnings;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

Bytes cut(Bytes jpeg, double keep) {
  jpeg.resize(static_cast<std::size_t>(static_cast<double>(jpeg.size()) * keep));
  return jpeg;
}

constexpr const char* kPrematureEnd = "JPEG warning #120: Premature end of JPEG file";
constexpr const char* kSegmentEnd = "JPEG warning #117: Corrupt JPEG data: premature end of data segment";

const WarningCase kWarningCases[] = {
    {"None", [] { return encodeJpeg(k420); }, {}},
    {"TruncatedBaseline", [] { return cut(encodeJpeg(k420), 0.55); }, {kPrematureEnd, kSegmentEnd}},
    {"TruncatedProgressive", [] { return cut(encodeJpeg(kProgressive420), 0.4); }, {kPrematureEnd, kSegmentEnd}},
    // The limit itself is allowed; libjpeg complains of the repeated refinement scans (many times,
    // said once each).
    {"ExactlyTheScanLimit",
     [] { return withScans(encodeJpeg(kProgressive420), kMaxJpegScans); },
     {"JPEG warning #115: Inconsistent progression sequence for component 0 coefficient 1",
      "JPEG warning #118: Corrupt JPEG data: bad Huffman code", kSegmentEnd}},
};

class JpegWarnings : public JpegDecoderTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(JpegWarnings, ComeAfterTheDecodedPictureEachOnce) {
  const WarningCase& c = GetParam();
  std::vector<std::string> warnings;
  JpegOptions options;
  options.warning = [&warnings](const std::string& warning) { warnings.push_back(warning); };
  const Bytes jpeg = c.make();
  const std::filesystem::path path = saved(jpeg);
  // From a file read in pieces the end of the data is met as at the end of memory.
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "from the file" : "from memory");
    warnings.clear();
    const Bitmap picture = fromFile ? decodeJpegFile(path.string(), options) : decodeJpeg(jpeg, options);
    EXPECT_EQ(picture.width(), kWidth);
    EXPECT_EQ(picture.height(), kHeight);
    EXPECT_EQ(warnings, c.warnings);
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

INSTANTIATE_TEST_SUITE_P(Files, JpegWarnings, ::testing::ValuesIn(kWarningCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
