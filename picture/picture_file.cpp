// SPDX-License-Identifier: MIT
#include "picture/picture_file.h"

#include <algorithm>
#include <cctype>

#include "picture/bmp_decoder.h"

namespace usbpanel {

PictureKind pictureKindOf(const std::string& path) {
  const std::size_t nameStart = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) {
    return PictureKind::unsupported;
  }
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (extension == ".JPG") return PictureKind::jpeg;
  if (extension == ".BMP") return PictureKind::bmp;
  return PictureKind::unsupported;
}

Bitmap decodePictureFile(const std::string& path, PictureKind kind, const JpegOptions& jpegOptions) {
  if (kind == PictureKind::jpeg) return decodeJpegFile(path, jpegOptions);
  return decodeBmpFile(path);
}

}  // namespace usbpanel
