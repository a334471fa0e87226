// SPDX-License-Identifier: MIT
#pragma once
// What goes onto the panel and how: a picture (a file, its bytes in memory, or RGB pixels), the way
// it is fitted to the 800 x 480 panel, and the panel's three display settings.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <usbpanel/export.h>

namespace usbpanel {

// A picture to send or encode. Bytes and pixels are read where they are, not copied: they must stay
// alive and unchanged until the call that takes the picture returns.
class Picture {
 public:
  enum class Kind { file, bytes, rgb };

  // A JPEG, BMP or PNG file, told by its content, whatever its name.
  static Picture file(std::string path) { return Picture(Kind::file, std::move(path), {}, 0, 0, 0); }
  // The bytes of such a file.
  static Picture bytes(std::span<const std::uint8_t> data) { return Picture(Kind::bytes, {}, data, 0, 0, 0); }
  // Rows from the top, each `width` pixels of red, green and blue bytes from the left; `stride` is the
  // distance between the starts of two rows in bytes (0: width * 3).
  static Picture rgb(std::span<const std::uint8_t> pixels, int width, int height, std::size_t stride = 0) {
    return Picture(Kind::rgb, {}, pixels, width, height, stride == 0 ? static_cast<std::size_t>(width) * 3 : stride);
  }

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  std::span<const std::uint8_t> data() const { return data_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t stride() const { return stride_; }

 private:
  Picture(Kind kind, std::string path, std::span<const std::uint8_t> data, int width, int height,
          std::size_t stride)
      : kind_(kind), path_(std::move(path)), data_(data), width_(width), height_(height), stride_(stride) {}

  Kind kind_;
  std::string path_;
  std::span<const std::uint8_t> data_;
  int width_;
  int height_;
  std::size_t stride_;
};

// How a picture goes onto the panel: usbpanel-cli's --fit, --rotate, --background, --no-exif, --x and --y.
struct SendOptions {
  enum class Fit {
    stretch,  // a picture that reaches 800 or 480 fills the panel; a smaller one keeps its size
    contain,  // the whole picture, proportions kept, with bars of the background colour
    cover,    // proportions kept, the centre cropped to fill the panel
  };
  Fit fit = Fit::stretch;
  // Degrees clockwise: 0, 90, 180 or 270; none: a portrait picture is turned clockwise.
  std::optional<int> rotation;
  std::uint32_t background = 0x000000;  // 0xRRGGBB, the colour of contain's bars
  bool exif = true;                     // a photo shown upright as its EXIF Orientation says
  // Where a picture smaller than the panel lies: its left and top edge (0-799, 0-479). A picture that
  // fills the panel cannot be moved.
  unsigned x = 0;
  unsigned y = 0;
  // A JPEG larger than the panel needs decoded at libjpeg's reduced scale: about 0.6x the time at
  // 12-24 MP, the pixels a level or two apart from the default's.
  bool fast = false;
  // A JPEG whose data ends before its picture does is refused (ErrorCode::failed) rather than filled
  // in, as a file still being written would be.
  bool wholeOnly = false;
};

namespace detail {
class FittedState;
}  // namespace detail

// A picture decoded and fitted to the panel, before it is placed and sent: what a program that
// sends many makes ready on a thread of its own while the one before is on the wire.
class USBPANEL_API FittedPicture {
 public:
  // Decodes and fits `picture` by `options` (its x and y are not used: see place()). Throws
  // PanelError as encode() does.
  static FittedPicture of(const Picture& picture, const SendOptions& options = {});
  FittedPicture(FittedPicture&&) noexcept;
  FittedPicture& operator=(FittedPicture&&) noexcept;
  ~FittedPicture();

  // The picture reached 800 or 480 and was stretched over the whole panel: it cannot be moved.
  bool stretched() const;
  // Moves a picture smaller than the panel to x, y (0-799, 0-479; beyond them, the edge). Throws
  // PanelError(ErrorCode::usage) for a stretched picture and an x or y above 0.
  void place(unsigned x, unsigned y);
  // What the JPEG decoder found wrong with a picture it did decode, each warning once
  // ("JPEG warning #N: ..."), for the program to say or not.
  const std::vector<std::string>& warnings() const;

  const detail::FittedState& state() const { return *state_; }

 private:
  explicit FittedPicture(std::unique_ptr<detail::FittedState> state);
  std::unique_ptr<detail::FittedState> state_;
};

// The panel's brightness, contrast and saturation, each 0-255.
struct Settings {
  std::uint8_t brightness = 0;
  std::uint8_t contrast = 0;
  std::uint8_t saturation = 0;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// A change of settings: what is not given stays as the panel has it.
struct SettingsChange {
  std::optional<std::uint8_t> brightness;
  std::optional<std::uint8_t> contrast;
  std::optional<std::uint8_t> saturation;
};

}  // namespace usbpanel
