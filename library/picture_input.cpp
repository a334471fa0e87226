// SPDX-License-Identifier: MIT
#include "library/picture_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include <usbpanel/error.h>

#include "common/error.h"
#include "common/panel_geometry.h"
#include "link/protocol.h"
#include "picture/bmp_decoder.h"
#include "picture/file_bytes.h"
#include "picture/frame_encoder.h"
#include "picture/picture_file.h"
#include "picture/picture_limits.h"
#include "picture/picture_loader.h"
#include "picture/png_decoder.h"
#include "picture/picture_session.h"

namespace usbpanel::library {

namespace {

// Nobody watches: the placement texts and the canvas are the window's business.
class NoWindow final : public PictureWindow {
 public:
  std::optional<std::string> choosePictureFile() override { return std::nullopt; }
  void messageBox(const std::string&) override {}
  void showPlacement(Axis, const std::string&) override {}
  void enablePlacement(bool) override {}
  void canvasChanged() override {}
};

// Marked noreturn so that loadBytes may end with a call to it and needs no value to return after
// it.
[[noreturn]] void refuseContent(const std::string& what) {
  throw PanelError(ErrorCode::usage, what + " is neither a JPEG picture (it would start FF D8), a BMP picture (it "
                                            "would start BM) nor a PNG picture");
}

// Runs before any picture is read, so a bad rotation or background is reported without loading
// anything.
FitOptions fitOptionsOf(const SendOptions& options) {
  FitOptions fit;
  switch (options.fit) {
    case SendOptions::Fit::stretch: fit.fit = Fit::stretch; break;
    case SendOptions::Fit::contain: fit.fit = Fit::contain; break;
    case SendOptions::Fit::cover: fit.fit = Fit::cover; break;
  }
  // An absent rotation leaves quarterTurns as FitOptions sets it, while an explicit 0 is stored as
  // no turn.
  if (options.rotation) {
    const int degrees = *options.rotation;
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) {
      throw PanelError(ErrorCode::usage, "The rotation is 0, 90, 180 or 270 degrees clockwise, not " +
                                             std::to_string(degrees));
    }
    // The check above leaves only multiples of 90, so the division is exact: 270 gives 3 quarter
    // turns.
    fit.quarterTurns = degrees / 90;
  }
  // The casts below keep 24 bits, so without this check 0x1FF8040 would silently pass as 0xFF8040.
  if (options.background > 0xFFFFFF) {
    throw PanelError(ErrorCode::usage, "The background is a colour 0xRRGGBB, at most 0xFFFFFF");
  }
  // Each cast keeps the low byte of the shifted value: 0xFF8040 gives red 0xFF, green 0x80 (from
  // 0xFF80) and blue 0x40.
  fit.background = Rgb{static_cast<std::uint8_t>(options.background >> 16),
                       static_cast<std::uint8_t>(options.background >> 8), static_cast<std::uint8_t>(options.background)};
  fit.useExif = options.exif;
  return fit;
}

// Copies the caller's pixels row by row into a bitmap of their own, leaving out the bytes between
// the end of a row and the stride. The checks come in order, each one resting on those before it.
Bitmap bitmapOfPixels(const Picture& picture) {
  const int width = picture.width();
  const int height = picture.height();
  // Has to come first: a negative size would turn into a huge one when cast to std::size_t, and
  // height - 1 below counts on at least one row.
  if (width <= 0 || height <= 0) throw PanelError(ErrorCode::usage, "RGB pixels need a width and a height above 0");
  const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(Rgb);
  if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPicturePixels) {
    throw PanelError(ErrorCode::usage, "RGB pixels of " + std::to_string(width) + " x " + std::to_string(height) +
                                           " are more than a picture may have");
  }
  if (picture.stride() < rowBytes) {
    throw PanelError(ErrorCode::usage, "The rows of RGB pixels are " + std::to_string(rowBytes) +
                                           " bytes long, more than their stride of " + std::to_string(picture.stride()));
  }
  // The last row needs no bytes up to the stride. With a width of 2, a height of 3 and a stride of
  // 8, that is 8 * 2 + 6 = 22 bytes, not 24.
  const std::size_t needed = picture.stride() * static_cast<std::size_t>(height - 1) + rowBytes;
  if (picture.data().size() < needed) {
    throw PanelError(ErrorCode::usage, "RGB pixels of " + std::to_string(width) + " x " + std::to_string(height) +
                                           " need " + std::to_string(needed) + " bytes, not " +
                                           std::to_string(picture.data().size()));
  }
  static_assert(sizeof(Rgb) == 3, "a row of Rgb is the row of bytes as given");
  Bitmap bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    // The source moves on by the stride, but only the row's own bytes are copied.
    std::memcpy(bitmap.row(y), picture.data().data() + picture.stride() * static_cast<std::size_t>(y), rowBytes);
  }
  return bitmap;
}

LoadedPicture loadFile(const std::string& path, const FitOptions& fit) {
  const PictureKind kind = pictureKindOfContent(path);
  // Refused here, so that loadPicture is called only with a kind that can be read.
  if (kind == PictureKind::unsupported) refuseContent(path);
  return loadPicture(path, kind, {}, fit);
}

// A JPEG goes to its loader together with the fit options, while BMP and PNG are first decoded and
// then fitted. An unsupported kind leaves the switch and is refused below.
LoadedPicture loadBytes(std::span<const std::uint8_t> bytes, const FitOptions& fit) {
  constexpr const char* kWhat = "The picture in memory";
  switch (pictureKindOfBytes(bytes)) {
    case PictureKind::jpeg: return loadJpeg(bytes, {}, fit);
    case PictureKind::bmp: return fitDecoded(decodeBmp(bytes), 0, fit);
    case PictureKind::png: return fitDecoded(decodePng(bytes, kWhat), 0, fit);
    case PictureKind::unsupported: break;
  }
  refuseContent(kWhat);
}

// Raw RGB pixels carry no signature to recognise, so their kind comes from the caller and
// bitmapOfPixels checks their sizes instead.
LoadedPicture load(const Picture& picture, const FitOptions& fit) {
  switch (picture.kind()) {
    case Picture::Kind::file: return loadFile(picture.path(), fit);
    case Picture::Kind::bytes: return loadBytes(picture.data(), fit);
    case Picture::Kind::rgb: return fitDecoded(bitmapOfPixels(picture), 0, fit);
  }
  throw PanelError(ErrorCode::usage, "Unknown kind of picture");
}


}  // namespace

// The picture passes through a local PictureState: loading fills it, the placement moves it and
// encodeFrame reads the result, so the order of these calls matters. Nothing is kept in it from
// one call to the next.
EncodedFrame encodePicture(const Picture& picture, const SendOptions& options) {
  const FitOptions fit = fitOptionsOf(options);
  PictureState state;
  NoWindow window;
  try {
    showLoadedPicture(state, window, load(picture, fit));
  } catch (const Error& error) {
    // An Error from reading or decoding leaves as a PanelError with the same text, the type this
    // API reports.
    throw PanelError(ErrorCode::failed, error.what());
  }
  // Whether the picture was stretched is known only once it is loaded, so this cannot be checked
  // along with the other options. Zero offsets pass even for a stretched picture.
  if ((options.x > 0 || options.y > 0) && state.stretched) {
    throw PanelError(ErrorCode::usage,
                     "The picture fills the whole 800 x 480 panel (it was stretched), so it cannot be moved: "
                     "leave x and y at 0, or use a picture smaller than 800 x 480.");
  }
  pressPlacement(state, window, options.x, options.y);
  return encodeFrame(state);
}

std::vector<std::uint8_t> wireBytes(const EncodedFrame& frame, const DisplaySettings& settings) {
  // Zeroed at the start, so any byte that writePictureCommand leaves alone goes out as 0.
  CommandPacket command{};
  link::writePictureCommand(command, link::composePictureHeader(frame.placement, settings, frame.byteCount));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(command.size() + frame.byteCount);
  bytes.insert(bytes.end(), command.begin(), command.end());
  // Only the first byteCount bytes belong to the stream, and the header above announces the same
  // count; what lies behind them in frame.bytes is not sent.
  bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.begin() + frame.byteCount);
  return bytes;
}

}  // namespace usbpanel::library
