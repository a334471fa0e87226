// SPDX-License-Identifier: MIT
// Rotation, stretching, encoding and the whole open + encode of large generated photos.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_pictures.h"
#include "picture/frame_encoder.h"
#include "picture/picture_session.h"
#include "picture/rotate.h"

namespace usbpanel::bench {
namespace {

// The rotate, stretch and encode runs share one generated 6000 x 4000 picture, a function static
// built on first use and kept for the rest of the process. The two JPEG runs go through
// openAndEncode instead, with a file from jpegFile and a OneFileWindow in place of a user. Every
// loop hands its result's data pointer to DoNotOptimize, without which the compiler could drop
// work whose result is never read.
const Bitmap& landscape24MP() {
  static const Bitmap picture = photoLike(6000, 4000);
  return picture;
}

// The file is written only when it is missing and stays for later runs, so a changed width or
// height needs a new name as well, or the old picture is measured.
std::string jpegFile(const char* name, int width, int height) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  if (!std::filesystem::exists(path)) writeJpeg(path.string(), photoLike(width, height));
  return path.string();
}

// Answers the file chooser at once with a fixed path, so that openPicture runs without a user; the
// other callbacks do nothing.
class OneFileWindow final : public PictureWindow {
 public:
  explicit OneFileWindow(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> choosePictureFile() override { return path_; }
  void messageBox(const std::string&) override {}
  void showPlacement(Axis, const std::string&) override {}
  void enablePlacement(bool) override {}
  void canvasChanged() override {}

 private:
  std::string path_;
};

void BM_Rotate24MP(benchmark::State& state) {
  Bitmap target;
  for (auto _ : state) {
    RotateClockwise(landscape24MP(), target);
    benchmark::DoNotOptimize(target.pixels().data());
  }
}
BENCHMARK(BM_Rotate24MP)->Unit(benchmark::kMillisecond);

void BM_Stretch24MPToPanel(benchmark::State& state) {
  Bitmap canvas(800, 480);
  for (auto _ : state) {
    canvas.stretchDraw(landscape24MP(), {0, 0, 800, 480});
    benchmark::DoNotOptimize(canvas.pixels().data());
  }
}
BENCHMARK(BM_Stretch24MPToPanel)->Unit(benchmark::kMillisecond);

// The encoder against a plain copy of the same canvas: the goal is at most twice the copy.
void BM_EncodeCanvas(benchmark::State& state) {
  PictureState picture;
  picture.stretched = true;
  // Drawn once, ahead of the loop, so that only encodeFrame is timed.
  picture.canvas.surface().stretchDraw(landscape24MP(), {0, 0, 800, 480});
  for (auto _ : state) {
    EncodedFrame frame = encodeFrame(picture);
    benchmark::DoNotOptimize(frame.bytes.data());
  }
}
BENCHMARK(BM_EncodeCanvas)->Unit(benchmark::kMicrosecond);

void BM_MemcpyCanvas(benchmark::State& state) {
  const Bitmap canvas(800, 480, Rgb{1, 2, 3});
  // Sized by the canvas's pixel count, since the memcpy below writes that many pixels into it.
  std::vector<Rgb> copy(canvas.pixels().size());
  for (auto _ : state) {
    std::memcpy(copy.data(), canvas.pixels().data(), canvas.pixels().size_bytes());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler assume that the copied bytes are read, so it has to carry out the memcpy
    // in each pass.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyCanvas)->Unit(benchmark::kMicrosecond);

void openAndEncode(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    // A new state and window for each pass, so that no pass starts with a picture already open.
    // The JPEG itself is made by the caller, before the timing starts.
    PictureState picture;
    OneFileWindow window(path);
    openPicture(picture, window);
    EncodedFrame frame = encodeFrame(picture);
    benchmark::DoNotOptimize(frame.bytes.data());
  }
}

void BM_OpenEncode24MPLandscapeJpeg(benchmark::State& state) {
  openAndEncode(state, jpegFile("usbpanel-bench-24mp.jpg", 6000, 4000));
}
BENCHMARK(BM_OpenEncode24MPLandscapeJpeg)->Unit(benchmark::kMillisecond);

void BM_OpenEncode12MPPortraitJpeg(benchmark::State& state) {
  openAndEncode(state, jpegFile("usbpanel-bench-12mp-portrait.jpg", 3000, 4000));
}
BENCHMARK(BM_OpenEncode12MPPortraitJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace usbpanel::bench

BENCHMARK_MAIN();
