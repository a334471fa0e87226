// SPDX-License-Identifier: MIT
#include "picture/exif_orientation.h"

#include <memory>

#include <libexif/exif-data.h>

namespace usbpanel {

// Checks the six-byte header, has libexif parse the whole segment, then reads the orientation
// entry of IFD 0. A short segment, a failed allocation, an unsuitable entry or a value outside 1
// to 8 gives 0.
int exifOrientation(std::span<const std::uint8_t> app1) {
  constexpr std::uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  if (app1.size() < sizeof kHeader || !std::equal(std::begin(kHeader), std::end(kHeader), app1.begin())) return 0;
  const std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new(), &exif_data_unref);
  if (!data) return 0;
  // Left as written: libexif would otherwise add the tags the standard asks for, with defaults.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), app1.data(), static_cast<unsigned int>(app1.size()));
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 || entry->data == nullptr ||
      entry->size < 2) {
    return 0;
  }
  // The segment's own byte order matters: bytes 00 06 are 6 in big-endian data, but 1536 read as
  // little-endian.
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  return value >= 1 && value <= 8 ? value : 0;
}

}  // namespace usbpanel
