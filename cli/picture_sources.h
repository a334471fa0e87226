// SPDX-License-Identifier: MIT
#pragma once
// The pictures of one send as files the picture steps can open: named files as they are, standard
// input and test patterns written into a private folder first.

#include <string>
#include <vector>

#include "cli/picture_steps.h"

namespace usbpanel::cli {

struct PictureSource {
  std::string path;     // what is opened
  std::string shownAs;  // in messages: the path, "standard input" or "pattern NAME"
};

class PictureSources {
 public:
  // "-" reads standard input whole, its kind told by its first bytes. Throws CliFailure(kExitUsage)
  // for a name the open button refuses, "-" given twice, input that is neither JPEG nor BMP, or an
  // unknown pattern.
  PictureSources(const std::vector<std::string>& paths, const std::vector<std::string>& patterns);
  ~PictureSources();
  PictureSources(const PictureSources&) = delete;
  PictureSources& operator=(const PictureSources&) = delete;

  const std::vector<PictureSource>& all() const { return sources_; }

 private:
  const std::string& scratchFolder();

  std::vector<PictureSource> sources_;
  std::string scratch_;
};

// Opens `source` as the open button does, with the placement of `options`, into a picture of its own.
// Throws CliFailure as preparePicture does, naming the source as it is shown.
PictureState prepareSource(const PictureSource& source, PictureRequest options);

}  // namespace usbpanel::cli
