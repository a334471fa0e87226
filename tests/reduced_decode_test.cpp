// SPDX-License-Identifier: MIT
// Pictures decoded smaller than full size, over the pixel budget or asked with --fast, against a
// model: djpeg's decode at the scale the panel needs, then the same box filter.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/panel_geometry.h"
#include "picture/frame_encoder.h"
#include "picture/picture_loader.h"
#include "support/cli_process.h"
#include "support/djpeg.h"
#include "support/test_jpegs.h"
#include "support/test_pictures.h"

namespace usbpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::JpegLayout;
using testing::k420;
using testing::k444;
using testing::kGray;
using testing::kProgressive420;

std::filesystem::path saved(const testing::TempDir& dir, const Bytes& jpeg) {
  const auto path = dir.path("in.jpg");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  return path;
}

// djpeg's picture at eighths/8, fitted as the program fits a decoded picture.
LoadedPicture model(const std::filesystem::path& path, int eighths, bool gray, const FitOptions& fit) {
  const std::string arguments = "-scale " + std::to_string(eighths) + "/8" + (gray ? " -colors 236" : "");
  return fitDecoded(testing::runDjpeg(path, arguments), 0, fit);
}

struct ReducedCase {
  const char* name;
  JpegLayout layout;
  int width, height;
  Fit fit;
  bool fast;
  bool overBudget;  // a budget of one pixel less than the picture has
  int eighths;      // the smallest scale that still gives the panel all it shows
};

void PrintTo(const ReducedCase& c, std::ostream* os) { *os << c.name; }

class ReducedDecode : public ::testing::TestWithParam<ReducedCase> {
 protected:
  void SetUp() override { ASSERT_EQ(::access(testing::kDjpeg, X_OK), 0) << testing::kDjpeg << " is missing"; }
};

TEST_P(ReducedDecode, IsDjpegsDecodeAtTheSmallestScaleThatFillsThePanelThenTheBoxFilter) {
  const ReducedCase& c = GetParam();
  const Bytes jpeg = testing::makeJpeg(c.layout, c.width, c.height);
  testing::TempDir dir;
  const auto path = saved(dir, jpeg);
  JpegOptions options;
  options.fast = c.fast;
  if (c.overBudget) options.maxPixels = std::size_t(c.width) * std::size_t(c.height) - 1;
  FitOptions fit;
  fit.fit = c.fit;

  const LoadedPicture loaded = loadJpeg(jpeg, options, fit);
  const LoadedPicture expected = model(path, c.eighths, c.layout.components == 1, fit);
  EXPECT_EQ(loaded.plan.scaled, expected.plan.scaled);
  EXPECT_EQ(loaded.canvas, expected.canvas);
  EXPECT_EQ(loaded.picture, expected.picture);
  // One step smaller would have left the panel short: the scale is the smallest, not just a small one.
  if (c.eighths > 1) {
    const LoadedPicture smaller = model(path, c.eighths - 1, c.layout.components == 1, fit);
    const Rect& crop = smaller.plan.crop;
    const Rect& into = smaller.plan.into;
    EXPECT_FALSE(smaller.plan.scaled && crop.right - crop.left >= into.right - into.left &&
                 crop.bottom - crop.top >= into.bottom - into.top);
  }
}

const ReducedCase kReducedCases[] = {
    // 801 x 481 at 4/8.
    {"OverTheBudget", k420, 1601, 961, Fit::stretch, false, true, 4},
    // The crop's 802 x 481 at 4/8.
    {"OverTheBudgetCovered", k420, 3203, 961, Fit::cover, false, true, 4},
    {"Fast", k420, 2403, 1443, Fit::stretch, true, false, 3},
    {"FastPortraitTurned", k444, 1443, 2403, Fit::stretch, true, false, 3},
    {"FastProgressive", kProgressive420, 2403, 1443, Fit::stretch, true, false, 3},
    {"FastGray", kGray, 2403, 1443, Fit::stretch, true, false, 3},
    // Bars above and below: 901 x 338 still fills the 800 x 300 between them.
    {"FastContained", k420, 2403, 901, Fit::contain, true, false, 3},
    // Only the crop's height counts: 564 rows at 5/8, 451 at 4/8.
    {"FastCovered", k420, 2403, 901, Fit::cover, true, false, 5},
    // Nothing smaller is enough: as without --fast.
    {"FastExactlyThePanel", k420, 800, 480, Fit::stretch, true, false, 8},
    {"FastSmallerThanThePanel", k420, 601, 361, Fit::stretch, true, false, 8},
};

INSTANTIATE_TEST_SUITE_P(Jpegs, ReducedDecode, ::testing::ValuesIn(kReducedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The command line's --fast reaches the decoder: encode's pixels are the model's frame.
TEST(FastOption, EncodeSendsTheModelsFrame) {
  ASSERT_EQ(::access(testing::kDjpeg, X_OK), 0) << testing::kDjpeg << " is missing";
  testing::TempDir dir;
  const auto path = saved(dir, testing::makeJpeg(k420, 2403, 1443));
  const testing::CliResult run = testing::runCli(USBPANEL_CLI, {"encode", "--fast", path.string(), "-"});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  PictureState state;
  state.stretched = true;
  state.canvas.replace(model(path, 3, false, {}).canvas);
  const EncodedFrame frame = encodeFrame(state);
  constexpr std::size_t kCommandBytes = 64;
  ASSERT_EQ(run.out.size(), kCommandBytes + frame.byteCount);
  EXPECT_TRUE(std::equal(frame.bytes.begin(), frame.bytes.begin() + static_cast<std::ptrdiff_t>(frame.byteCount),
                         run.out.begin() + kCommandBytes,
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
      << "the pixels differ from the model's";
}

}  // namespace
}  // namespace usbpanel
