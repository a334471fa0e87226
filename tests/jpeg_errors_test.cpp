// SPDX-License-Identifier: MIT
// What the JPEG decoder says of a file it cannot read, or reads with damage: libjpeg's errors with
// their message numbers, the limits on a progressive file's scans, and its warnings, each once.

#include "picture/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h: the J_MESSAGE_CODE numbers the decoder reports.
#include <jerror.h>

#include "picture/jpeg_errors.h"
#include "support/jpeg_decoder_checks.h"

namespace usbpanel {
namespace {

using testing::Bytes;
using testing::encodeJpeg;
using testing::errorFrom;
using testing::findMarker;
using testing::frameMarker;
using testing::JpegDecoderTest;
using testing::k420;
using testing::kFramePrecision;
using testing::kHeight;
using testing::kPrematureEnd;
using testing::kProgressive420;
using testing::kSegmentEnd;
using testing::kWidth;
using testing::libjpegError;
using testing::withFrameSize;
using testing::withScans;

// ---- libjpeg errors ----------------------------------------------------------------------------------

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

INSTANTIATE_TEST_SUITE_P(Files, JpegWarnings, ::testing::ValuesIn(kWarningCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbpanel
