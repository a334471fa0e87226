// SPDX-License-Identifier: MIT
#pragma once
// The pictures of one send or encode as files the picture steps can open: named files as they are,
// standard input and test patterns in memory files, so that nothing on disk needs removing
// whichever way the run ends.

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
  // "-" streams standard input into a memory file, up to the largest picture file. Throws
  // CliFailure(kExitUsage) for "-" given twice, standard input larger than that, or an unknown
  // pattern; CliFailure(kExitFailed) when standard input cannot be read.
  PictureSources(const std::vector<std::string>& paths, const std::vector<std::string>& patterns);
  PictureSources(const PictureSources&) = delete;
  PictureSources& operator=(const PictureSources&) = delete;

  const std::vector<PictureSource>& all() const { return sources_; }

 private:
  int memoryFile(const char* name);

  // Closed by the member's destructor, which also runs when the constructor throws.
  struct MemoryFiles {
    MemoryFiles() = default;
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;
    ~MemoryFiles();
    std::vector<int> fds;
  };

  std::vector<PictureSource> sources_;
  MemoryFiles memoryFiles_;
};

// Opens `source` as the picture steps do, with the placement of `options`, into a picture of its
// own. Throws CliFailure as preparePicture does, naming the source as it is shown.
FittedPicture prepareSource(const PictureSource& source, PictureRequest options);

}  // namespace usbpanel::cli
