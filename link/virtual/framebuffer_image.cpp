// SPDX-License-Identifier: MIT
#include "link/virtual/framebuffer_image.h"

#include <string>

#include "common/error.h"
#include "common/output_file.h"
#include "common/panel_geometry.h"
#include "common/png_library.h"

namespace usbpanel::link {

namespace {

// Turns pixel words into RGB bytes, and those into a PNG on disk. Saving goes through
// framebufferRgb, which checks the word count before it allocates, so a span of the wrong size
// throws before libpng is called or the file is touched.
constexpr std::size_t kRgbChannels = 3;

// The repeated bits let full scale reach 255: 31 gives 248 | 7 = 255, where the shift alone would
// stop at 248.
std::uint8_t widen5(unsigned value) { return static_cast<std::uint8_t>((value << 3) | (value >> 2)); }
std::uint8_t widen6(unsigned value) { return static_cast<std::uint8_t>((value << 2) | (value >> 4)); }

void requireWholePanel(std::span<const std::uint16_t> words) {
  if (words.size() != kPanelPixels) {
    throw Error("A panel picture needs " + std::to_string(kPanelPixels) + " pixel words, not " +
                std::to_string(words.size()) + ".");
  }
}

}  // namespace

// 0xf800 gives {0, 0, 255}, pure blue. The last shift needs no mask: only five bits of the word
// are left.
Rgb widenPixelWord(std::uint16_t word) {
  return Rgb{widen5(word & 0x1fu), widen6((word >> 5) & 0x3fu), widen5(word >> 11)};
}

std::vector<std::uint8_t> framebufferRgb(std::span<const std::uint16_t> words) {
  requireWholePanel(words);
  std::vector<std::uint8_t> rgb(words.size() * kRgbChannels);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Rgb colour = widenPixelWord(words[i]);
    rgb[i * kRgbChannels] = colour.r;
    rgb[i * kRgbChannels + 1] = colour.g;
    rgb[i * kRgbChannels + 2] = colour.b;
  }
  return rgb;
}

void saveFramebufferPng(std::span<const std::uint16_t> words, const std::filesystem::path& path) {
  const std::vector<std::uint8_t> rgb = framebufferRgb(words);
  // libpng's simplified interface reports errors in the image record instead of through longjmp.
  // The PNG is made in memory: a file libpng fails to write it removes, whatever it was.
  const PngLibrary& library = pngLibrary();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kPanelWidth;
  image.height = kPanelHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::vector<std::uint8_t> png;
  // Without a buffer, the size it needs.
  if (library.writeToMemory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0) {
    png.resize(size);
    // The row stride of 0 tells libpng that rows follow each other without padding, as
    // framebufferRgb lays them out.
    if (library.writeToMemory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) == 0) png.clear();
  }
  // Both failures meet here: a failed size query never fills `png`, a failed write clears it.
  if (png.empty()) {
    const std::string reason = image.message;
    library.free(&image);
    throw Error("Cannot make the snapshot " + path.string() + ": " + reason);
  }
  // The write sets `size` to the bytes it produced, so the file ends where the PNG does.
  png.resize(size);
  writeOutputFile(path, png, "the snapshot");
}

}  // namespace usbpanel::link
