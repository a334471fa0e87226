// SPDX-License-Identifier: MIT
#include "picture/picture_file.h"

#include <algorithm>
#include <cctype>

#include "picture/bmp_decoder.h"
#include "picture/file_bytes.h"
#include "picture/png_decoder.h"

namespace usbpanel {

// Picks a decoder for a picture file, by the extension or by the first bytes, and runs it. The two
// ways of choosing are independent, and either result can be passed to decodePictureFile. A period
// in a directory name is no extension: "a.jpg/photo" is unsupported.
PictureKind pictureKindOf(const std::string& path) {
  const std::size_t nameStart = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) {
    return PictureKind::unsupported;
  }
  std::string extension = path.substr(dot);
  // toupper is undefined for negative values other than EOF, hence the unsigned char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (extension == ".JPG") return PictureKind::jpeg;
  if (extension == ".BMP") return PictureKind::bmp;
  return PictureKind::unsupported;
}

PictureKind pictureKindOfContent(const std::string& path) {
  static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8};
  static constexpr std::uint8_t kBmp[] = {'B', 'M'};
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PictureFile file(path);
  std::uint8_t start[sizeof kPng] = {};
  std::size_t got = 0;
  // A read may give less than asked, so it goes on until eight bytes are in, or the file ends or
  // fails.
  for (long piece; got < sizeof start && (piece = file.readSome(start + got, sizeof start - got)) > 0;) {
    got += static_cast<std::size_t>(piece);
  }
  const auto startsWith = [&](const auto& signature) {
    // A file shorter than a signature cannot match it.
    return got >= sizeof signature && std::equal(std::begin(signature), std::end(signature), start);
  };
  if (startsWith(kJpeg)) return PictureKind::jpeg;
  if (startsWith(kBmp)) return PictureKind::bmp;
  if (startsWith(kPng)) return PictureKind::png;
  return PictureKind::unsupported;
}

// Of the options, PNG takes only maxPixels and BMP none.
Bitmap decodePictureFile(const std::string& path, PictureKind kind, const JpegOptions& jpegOptions) {
  if (kind == PictureKind::jpeg) return decodeJpegFile(path, jpegOptions);
  if (kind == PictureKind::png) return decodePngFile(path, jpegOptions.maxPixels);
  return decodeBmpFile(path);
}

}  // namespace usbpanel
