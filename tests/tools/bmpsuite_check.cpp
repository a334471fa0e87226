// SPDX-License-Identifier: MIT
// Runs the BMP decoder over a BMP Suite folder: every good file must match one of its reference
// PNGs, every bad file must be refused with usbpanel::Error or decode to some picture.
// Usage: bmpsuite_check SUITE_DIR   (SUITE_DIR holds g/, b/, reference/ and manifest.tsv)

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "picture/bitmap.h"
#include "picture/bmp_decoder.h"

namespace fs = std::filesystem;
using usbpanel::Bitmap;

namespace {

// Maps "g/name.bmp" to the names of its reference PNGs.
std::map<std::string, std::vector<std::string>> readManifest(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::map<std::string, std::vector<std::string>> references;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    // Only the first two tab-separated columns are used, and the second may name several PNGs
    // parted by spaces.
    std::istringstream fields(line);
    std::string bmp, pngs;
    std::getline(fields, bmp, '\t');
    std::getline(fields, pngs, '\t');
    std::istringstream names(pngs);
    // The entry is created even when no PNG is named, so callers must check for an empty list as
    // well as for a missing key. A repeated name adds to the same list.
    std::vector<std::string>& list = references[bmp];
    for (std::string name; names >> name;) list.push_back(name);
  }
  return references;
}

// Gives nothing when the file cannot be opened or decoded, so the caller can go on to another
// reference.
std::optional<Bitmap> readPng(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  // The format is chosen after the header is read and before the size is computed, because
  // PNG_IMAGE_SIZE depends on it. Three bytes a pixel without row padding let the copy below walk
  // the buffer with one pointer.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  Bitmap bitmap(static_cast<int>(image.width), static_cast<int>(image.height));
  const png_byte* p = bytes.data();
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x, p += 3) bitmap.setPixel(x, y, {p[0], p[1], p[2]});
  }
  return bitmap;
}

// The bit count of a BMP file, read straight from its header.
int bitCountOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The 14-byte file header and the first 16 bytes of the info header are enough, since the bit
  // count ends at byte 29.
  std::vector<unsigned char> head(30);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (in.gcount() < 30) return 0;
  // A header size of 12 marks the old core header, whose bit count lies 10 bytes in, at 24; in the
  // longer headers it lies 14 bytes in, at 28.
  const bool core = head[14] == 12 && head[15] == 0 && head[16] == 0 && head[17] == 0;
  const std::size_t at = core ? 24 : 28;
  return head[at] | (head[at + 1] << 8);
}

// 16-bit pictures hold 5 or 6 bits a channel, and a reader may widen them in more than one
// right way: compare them after 5-6-5 truncation, allowing one step.
bool sameWithin565(std::uint8_t a, std::uint8_t b, unsigned bits) {
  // For 5 bits the shift is 3: 131 and 140 become 16 and 17 and pass, while 123 and 140 become 15
  // and 17 and do not.
  const int shift = 8 - static_cast<int>(bits);
  return std::abs((a >> shift) - (b >> shift)) <= 1;
}

// Empty when equal, else where they first differ.
std::string difference(const Bitmap& got, const Bitmap& want, bool sixteenBit) {
  // Sizes are compared first, so the loops below never ask the reference for a pixel outside it.
  if (got.width() != want.width() || got.height() != want.height()) {
    return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height()) + ", reference " +
           std::to_string(want.width()) + "x" + std::to_string(want.height());
  }
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      const usbpanel::Rgb a = got.pixel(x, y);
      const usbpanel::Rgb b = want.pixel(x, y);
      const bool same = sixteenBit ? sameWithin565(a.r, b.r, 5) && sameWithin565(a.g, b.g, 6) &&
                                         sameWithin565(a.b, b.b, 5)
                                   : a == b;
      if (!same) {
        char text[160];
        std::snprintf(text, sizeof text, "pixel (%d,%d) is %d,%d,%d, reference %d,%d,%d", x, y, a.r, a.g, a.b, b.r,
                      b.g, b.b);
        return text;
      }
    }
  }
  return {};
}

// Looks at this folder only, not below it, and takes just the lower-case extension. Sorting gives
// the report a stable order, as directory iteration promises none. A missing folder throws, which
// ends the run in main's outer handler.
std::vector<fs::path> bmpFilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".bmp") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// Exits with 0 when all passed, 1 on any failure and 2 on wrong usage. A usbpanel::Error is
// handled per file so that the run goes on; any other exception ends it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bmpsuite_check SUITE_DIR\n";
    return 2;
  }
  const fs::path suite = argv[1];
  int failures = 0;
  try {
    const auto manifest = readManifest(suite / "manifest.tsv");

    int matched = 0;
    const std::vector<fs::path> good = bmpFilesIn(suite / "g");
    for (const fs::path& file : good) {
      const std::string key = "g/" + file.filename().string();
      const auto listed = manifest.find(key);
      // A good file nobody listed counts as a failure, so a gap in the manifest cannot pass
      // unnoticed.
      if (listed == manifest.end() || listed->second.empty()) {
        std::cout << "FAIL " << key << ": no reference in manifest.tsv\n";
        ++failures;
        continue;
      }
      try {
        const Bitmap got = usbpanel::decodeBmpFile(file.string());
        const bool sixteenBit = bitCountOf(file) == 16;
        std::string why;
        bool ok = false;
        // One matching reference is enough. When none matches, the reason reported is that of the
        // last one tried.
        for (const std::string& name : listed->second) {
          const std::optional<Bitmap> want = readPng(suite / "reference" / name);
          if (!want) {
            why = "cannot read reference " + name;
            continue;
          }
          why = difference(got, *want, sixteenBit);
          if (why.empty()) {
            ok = true;
            break;
          }
        }
        if (ok) {
          ++matched;
          std::cout << "ok   " << key << '\n';
        } else {
          ++failures;
          std::cout << "FAIL " << key << ": " << why << '\n';
        }
      } catch (const usbpanel::Error& e) {
        ++failures;
        std::cout << "FAIL " << key << ": refused: " << e.what() << '\n';
      }
    }

    int refused = 0;
    int decoded = 0;
    const std::vector<fs::path> bad = bmpFilesIn(suite / "b");
    for (const fs::path& file : bad) {
      const std::string key = "b/" + file.filename().string();
      // Both outcomes count as ok here; only an exception of another type makes a bad file fail
      // the run.
      try {
        const Bitmap got = usbpanel::decodeBmpFile(file.string());
        ++decoded;
        std::cout << "ok   " << key << ": decoded " << got.width() << "x" << got.height() << '\n';
      } catch (const usbpanel::Error& e) {
        ++refused;
        std::cout << "ok   " << key << ": refused: " << e.what() << '\n';
      }
    }

    std::cout << "\ngood files: " << matched << " of " << good.size() << " match their reference\n"
              << "bad files:  " << refused << " refused, " << decoded << " decoded, of " << bad.size() << '\n';
    // Without this check an empty suite would have no failures and would be reported as a pass.
    if (good.empty() || bad.empty()) {
      std::cout << "FAIL: no files found under " << suite << '\n';
      ++failures;
    }
  } catch (const std::exception& e) {
    // Anything but usbpanel::Error escaping the decoder is a fault too.
    std::cout << "FAIL: " << e.what() << '\n';
    return 1;
  }
  std::cout << (failures == 0 ? "PASS\n" : "FAILED: " + std::to_string(failures) + " file(s)\n");
  return failures == 0 ? 0 : 1;
}
