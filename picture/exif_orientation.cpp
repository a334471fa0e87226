// SPDX-License-Identifier: MIT
#include "picture/exif_orientation.h"

#include <memory>

#include <libexif/exif-data.h>

#include "common/shared_object.h"

namespace usbpanel {

namespace {

// libexif, opened at the first Exif block: a run without one neither loads nor binds it.
struct ExifFunctions {
  // Each pointer takes its type from libexif's own header; decltype does not evaluate its operand,
  // so naming a function here does not call it.
  decltype(&::exif_data_new) dataNew;
  decltype(&::exif_data_unref) unref;
  decltype(&::exif_data_unset_option) unsetOption;
  decltype(&::exif_data_load_data) load;
  decltype(&::exif_content_get_entry) entry;
  decltype(&::exif_get_short) getShort;
  decltype(&::exif_data_get_byte_order) byteOrder;
};

const ExifFunctions& exif() {
  // Built on the first call only, and before the table below, which looks its functions up in it.
  static const SharedObject library("libexif.so.12", "Reading a photo's EXIF orientation");
  static const ExifFunctions functions{USBPANEL_SHARED_FUNCTION(library, exif_data_new),
                                       USBPANEL_SHARED_FUNCTION(library, exif_data_unref),
                                       USBPANEL_SHARED_FUNCTION(library, exif_data_unset_option),
                                       USBPANEL_SHARED_FUNCTION(library, exif_data_load_data),
                                       USBPANEL_SHARED_FUNCTION(library, exif_content_get_entry),
                                       USBPANEL_SHARED_FUNCTION(library, exif_get_short),
                                       USBPANEL_SHARED_FUNCTION(library, exif_data_get_byte_order)};
  return functions;
}

}  // namespace

int exifOrientation(std::span<const std::uint8_t> app1) {
  constexpr std::uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  // The size is tested first, so the comparison stays inside the span. An APP1 segment with other
  // content, such as XMP, leaves here before libexif is opened.
  if (app1.size() < sizeof kHeader || !std::equal(std::begin(kHeader), std::end(kHeader), app1.begin())) return 0;
  const ExifFunctions& library = exif();
  // Releases the data on every return below; the entry belongs to it, so its value is read while
  // this lives.
  const std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(library.dataNew(), library.unref);
  if (!data) return 0;
  // Left as written: libexif would otherwise add the tags the standard asks for, with defaults.
  library.unsetOption(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  // The header goes in too, as libexif looks for it itself.
  library.load(data.get(), app1.data(), static_cast<unsigned int>(app1.size()));
  ExifEntry* entry = library.entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // A SHORT takes two bytes, so the size test keeps getShort within the entry.
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 || entry->data == nullptr ||
      entry->size < 2) {
    return 0;
  }
  // Bytes 00 06 give 6 in a big-endian file; read little-endian they would be 1536.
  const int value = library.getShort(entry->data, library.byteOrder(data.get()));
  // On 0, savedExifOrientation goes on to the next saved segment.
  return value >= 1 && value <= 8 ? value : 0;
}

}  // namespace usbpanel
