// SPDX-License-Identifier: MIT
#include "support/djpeg.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace usbpanel::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads djpeg's binary PGM (gray, widened to RGB) or PPM.
Bitmap parsePnm(const Bytes& pnm) {
  std::size_t at = 0;
  auto skipSpace = [&] {
    while (at < pnm.size() && std::isspace(pnm[at]) != 0) ++at;
  };
  auto number = [&] {
    skipSpace();
    int value = 0;
    while (at < pnm.size() && std::isdigit(pnm[at]) != 0) value = value * 10 + (pnm[at++] - '0');
    return value;
  };
  if (pnm.size() < 2 || pnm[0] != 'P' || (pnm[1] != '5' && pnm[1] != '6')) return {};
  const bool gray = pnm[1] == '5';
  at = 2;
  const int width = number();
  const int height = number();
  const int maxValue = number();
  ++at;  // the one whitespace byte before the samples
  const std::size_t channels = gray ? 1 : 3;
  if (maxValue != 255 || pnm.size() - at != static_cast<std::size_t>(width) * height * channels) return {};
  Bitmap picture(width, height);
  for (Rgb& pixel : picture.pixels()) {
    pixel = gray ? Rgb{pnm[at], pnm[at], pnm[at]} : Rgb{pnm[at], pnm[at + 1], pnm[at + 2]};
    at += channels;
  }
  return picture;
}

}  // namespace

Bitmap runDjpeg(const std::filesystem::path& path, const std::string& arguments) {
  // Appended piece by piece: GCC 12 at -O1 misreads a chain of operator+ as writing past a string.
  std::string command = kDjpeg;
  command += " -dct float " + arguments;
  command += " '" + path.string() + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  Bytes output;
  std::uint8_t chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.insert(output.end(), chunk, chunk + n);
  ::pclose(pipe);
  return parsePnm(output);
}


}  // namespace usbpanel::testing
