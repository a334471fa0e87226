// SPDX-License-Identifier: MIT
// The outputs, the built-in pictures and the picture check of include/usbpanel/files.h.
#include <usbpanel/files.h>

#include <usbpanel/error.h>

#include "common/error.h"
#include "common/output_file.h"
#include "library/panel_errors.h"
#include "library/picture_input.h"
#include "picture/bmp_writer.h"
#include "picture/file_bytes.h"
#include "picture/sample_picture.h"
#include "picture/test_patterns.h"

namespace usbpanel {

using library::asPanelError;

// Gives programs the file output, built-in pictures and picture check by wrapping internal
// helpers. Work on named files runs inside asPanelError(), which turns a refused target into a
// usage error and other internal errors into a failure. The built-in pictures are drawn as bitmaps
// and returned as BMP bytes.
void writeOutput(const std::string& path, std::span<const std::uint8_t> bytes, const std::string& named) {
  asPanelError([&] { writeOutputFile(path, bytes, named); });
}

void refuseOutputOverInput(const std::string& path, const std::vector<std::string>& inputs, const std::string& named) {
  asPanelError([&] { refuseInputAsOutput(path, inputs, named); });
}

// The kind that the check returns is dropped: returning at all means it passed, and a refusal
// arrives as PanelError.
void refuseNonPicture(const std::string& path, const std::string& subject) {
  asPanelError([&] { library::pictureKindToOpen(path, subject); });
}

std::uint64_t mostPictureFileBytes() { return kMaxPictureFileBytes; }

std::vector<std::string> patternNames() {
  std::vector<std::string> names;
  for (const std::string_view name : testPatternNames()) names.emplace_back(name);
  return names;
}

std::vector<std::uint8_t> patternBmp(const std::string& name) {
  const std::optional<Bitmap> picture = testPattern(name);
  if (!picture) {
    std::string names;
    // Joins the known names with commas, none before the first: two names a and b read "a, b".
    for (const std::string_view known : testPatternNames()) names += (names.empty() ? "" : ", ") + std::string(known);
    throw PanelError(ErrorCode::usage, "No test pattern is named " + name + "; there are " + names);
  }
  return encodeBmp(*picture);
}

std::vector<std::uint8_t> sampleBmp() { return encodeBmp(samplePicture()); }

}  // namespace usbpanel
