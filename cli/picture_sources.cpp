// SPDX-License-Identifier: MIT
#include "cli/picture_sources.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/cli_failure.h"
#include "cli/pattern_command.h"
#include "session/tool_state.h"
#include "common/error.h"
#include "common/output_file.h"
#include "picture/bmp_writer.h"
#include "picture/file_bytes.h"
#include "picture/picture_file.h"
#include "picture/test_patterns.h"

namespace usbpanel::cli {

namespace {

std::vector<std::uint8_t> readStandardInput() {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (length == 0) break;
    if (length < 0) {
      if (errno == EINTR) continue;
      throw CliFailure(kExitFailed, std::string("Cannot read standard input: ") + std::strerror(errno));
    }
    if (bytes.size() + static_cast<std::size_t>(length) > kMaxPictureFileBytes) {
      throw CliFailure(kExitUsage, "Standard input holds more than a picture file may");
    }
    bytes.insert(bytes.end(), buffer, buffer + length);
  }
  return bytes;
}

// The name the open button needs, from the bytes: it goes by names, standard input has none.
const char* nameForBytes(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return "stdin.jpg";
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return "stdin.bmp";
  throw CliFailure(kExitUsage,
                   "Standard input is neither a JPEG picture (it would start FF D8) nor a BMP picture (it would "
                   "start BM)");
}

}  // namespace

PictureSources::PictureSources(const std::vector<std::string>& paths, const std::vector<std::string>& patterns) {
  if (std::count(paths.begin(), paths.end(), "-") > 1) {
    throw CliFailure(kExitUsage, "Standard input (-) can be given only once");
  }
  for (const std::string& path : paths) {
    if (path != "-") {
      if (pictureKindOf(path) == PictureKind::unsupported) throw CliFailure(kExitUsage, kUnsupportedFileMessage);
      sources_.push_back({path, path});
      continue;
    }
    const std::vector<std::uint8_t> bytes = readStandardInput();
    const std::string file = scratchFolder() + "/" + nameForBytes(bytes);
    try {
      writeOutputFile(file, bytes, "the copy of standard input");
    } catch (const Error& error) {
      throw CliFailure(kExitFailed, error.what());
    }
    sources_.push_back({file, "standard input"});
  }
  for (const std::string& name : patterns) {
    const std::optional<Bitmap> picture = testPattern(name);
    if (!picture) throw CliFailure(kExitUsage, unknownPatternText(name));
    const std::string file = scratchFolder() + "/" + name + ".bmp";
    try {
      writeBmpFile(file, *picture);
    } catch (const Error& error) {
      throw CliFailure(kExitFailed, error.what());
    }
    sources_.push_back({file, "pattern " + name});
  }
}

PictureSources::~PictureSources() {
  if (scratch_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

const std::string& PictureSources::scratchFolder() {
  if (scratch_.empty()) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "usbpanel-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw CliFailure(kExitFailed, "Cannot make a private folder in " + base.string() + ": " + std::strerror(errno));
    }
    scratch_ = pattern;
  }
  return scratch_;
}

PictureState prepareSource(const PictureSource& source, PictureRequest options) {
  options.path = source.path;
  ToolState scratch;
  try {
    preparePicture(scratch, options);
  } catch (const CliFailure& failure) {
    if (source.path == source.shownAs) throw;
    std::string message = failure.what();
    bool named = false;
    for (std::size_t at; (at = message.find(source.path)) != std::string::npos; named = true) {
      message.replace(at, source.path.size(), source.shownAs);
    }
    throw CliFailure(failure.code(), named ? message : source.shownAs + ": " + message);
  }
  return std::move(scratch.picture);
}

}  // namespace usbpanel::cli
