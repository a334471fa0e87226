// SPDX-License-Identifier: MIT
// How far the canvas of a --fast decode lies from the default's: the mean and the largest difference
// of a colour channel, in levels of 0-255, for each JPEG given.
// Usage: fast_difference FILE.jpg...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "picture/picture_loader.h"

int main(int argc, char** argv) {
  using namespace usbpanel;
  for (int i = 1; i < argc; ++i) {
    JpegOptions fast;
    fast.fast = true;
    const LoadedPicture exact = loadPicture(argv[i], PictureKind::jpeg, {}, {});
    const LoadedPicture reduced = loadPicture(argv[i], PictureKind::jpeg, fast, {});
    if (!exact.plan.scaled || !reduced.plan.scaled) {
      std::printf("%s: not scaled, no difference\n", argv[i]);
      continue;
    }
    long long total = 0;
    int most = 0;
    const auto a = exact.canvas.pixels();
    const auto b = reduced.canvas.pixels();
    for (std::size_t p = 0; p < a.size(); ++p) {
      for (const int d : {a[p].r - b[p].r, a[p].g - b[p].g, a[p].b - b[p].b}) {
        total += std::abs(d);
        most = std::max(most, std::abs(d));
      }
    }
    std::printf("%s: mean %.2f levels, at most %d\n", argv[i], static_cast<double>(total) / (3.0 * a.size()), most);
  }
}
