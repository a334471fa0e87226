// SPDX-License-Identifier: MIT
#include "library/picture_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include <usbpanel/error.h>

#include "common/error.h"
#include "common/output_file.h"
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
#include "library/fitted_state.h"

namespace usbpanel::library {

namespace {

// Nobody watches: the placement texts and the canvas are the window's business.
class NoWindow final : public PictureWindow {
 public:
  // Gives no file: the pictures shown through this window are already decoded when it is made, in
  // fitInMemory() and place().
  std::optional<std::string> choosePictureFile() override { return std::nullopt; }
  void messageBox(const std::string&) override {}
  void showPlacement(Axis, const std::string&) override {}
  void enablePlacement(bool) override {}
  void canvasChanged() override {}
};

// Answers the file dialog with the file asked for and keeps the message box's text. The name rule's
// refusal never comes: the kind is told by the file's content.
class FileWindow final : public PictureWindow {
 public:
  explicit FileWindow(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> choosePictureFile() override { return path_; }
  // A second message would replace the first, so openFile() sees the last one.
  void messageBox(const std::string& text) override { message_ = text; }
  void showPlacement(Axis, const std::string&) override {}
  void enablePlacement(bool) override {}
  void canvasChanged() override {}
  const std::optional<std::string>& message() const { return message_; }

 private:
  std::string path_;
  // Empty until a message box is asked for; openFile() takes the mere presence of a text as a
  // refusal.
  std::optional<std::string> message_;
};

// Being noreturn, it can stand as the last statement of loadBytes() and pictureKindToOpen(), which
// have no value to return there.
[[noreturn]] void refuseContent(const std::string& subject) { throw PanelError(ErrorCode::usage, notAPictureText(subject)); }

// FittedPicture::of() calls this before it reads any picture, so options out of range are refused
// without opening a file or decoding anything.
FitOptions fitOptionsOf(const SendOptions& options) {
  FitOptions fit;
  switch (options.fit) {
    case SendOptions::Fit::stretch: fit.fit = Fit::stretch; break;
    case SendOptions::Fit::contain: fit.fit = Fit::contain; break;
    case SendOptions::Fit::cover: fit.fit = Fit::cover; break;
  }
  if (options.rotation) {
    const int degrees = *options.rotation;
    // Only the four exact values pass; 360 and -90 are refused, not wrapped round. A rotation of
    // 270 gives 3 quarter turns.
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) {
      throw PanelError(ErrorCode::usage, "The rotation is 0, 90, 180 or 270 degrees clockwise, not " +
                                             std::to_string(degrees));
    }
    fit.quarterTurns = degrees / 90;
  }
  // Checked before the split below, whose casts would silently drop the bits above the lowest 24.
  if (options.background > 0xFFFFFF) {
    throw PanelError(ErrorCode::usage, "The background is a colour 0xRRGGBB, at most 0xFFFFFF");
  }
  // Each cast keeps the low eight bits of the shifted value: 0x336699 gives 0x33, then 0x66 (from
  // 0x3366), then 0x99.
  fit.background = Rgb{static_cast<std::uint8_t>(options.background >> 16),
                       static_cast<std::uint8_t>(options.background >> 8), static_cast<std::uint8_t>(options.background)};
  fit.useExif = options.exif;
  return fit;
}

// Copies the caller's pixels row by row into a bitmap of its own. All the checks come before the
// bitmap is made, and each one relies on those before it.
Bitmap bitmapOfPixels(const Picture& picture) {
  const int width = picture.width();
  const int height = picture.height();
  // Has to come first: converted to std::size_t below, a negative width or height would become a
  // huge number.
  if (width <= 0 || height <= 0) throw PanelError(ErrorCode::usage, "RGB pixels need a width and a height above 0");
  const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(Rgb);
  // Widened before multiplying, because 50000 x 50000 is already more than a 32-bit int holds. A
  // picture of exactly kMaxPicturePixels passes.
  if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPicturePixels) {
    throw PanelError(ErrorCode::usage, "RGB pixels of " + std::to_string(width) + " x " + std::to_string(height) +
                                           " are more than a picture may have");
  }
  // A longer stride is fine and means padding after each row; a shorter one would make the rows
  // overlap.
  if (picture.stride() < rowBytes) {
    throw PanelError(ErrorCode::usage, "The rows of RGB pixels are " + std::to_string(rowBytes) +
                                           " bytes long, more than their stride of " + std::to_string(picture.stride()));
  }
  // The last row needs no padding after it: 2 x 3 pixels with a stride of 8 need 8 * 2 + 6 = 22
  // bytes, not 24. Bytes beyond that are accepted and ignored.
  const std::size_t needed = picture.stride() * static_cast<std::size_t>(height - 1) + rowBytes;
  if (picture.data().size() < needed) {
    throw PanelError(ErrorCode::usage, "RGB pixels of " + std::to_string(width) + " x " + std::to_string(height) +
                                           " need " + std::to_string(needed) + " bytes, not " +
                                           std::to_string(picture.data().size()));
  }
  static_assert(sizeof(Rgb) == 3, "a row of Rgb is the row of bytes as given");
  Bitmap bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    // The source advances by its stride and the target by the bitmap's own rows, so the padding is
    // left behind.
    std::memcpy(bitmap.row(y), picture.data().data() + picture.stride() * static_cast<std::size_t>(y), rowBytes);
  }
  return bitmap;
}

// The decoder's warnings kept in `fitted`; `endedEarly` set when the data ends before the picture.
JpegOptions jpegOptionsOf(const SendOptions& options, detail::FittedState& fitted, bool& endedEarly) {
  JpegOptions jpeg;
  jpeg.fast = options.fast;
  // Both callbacks capture by reference: `fitted` and `endedEarly` must live until the decoder
  // given these options has finished.
  jpeg.warning = [&fitted](const std::string& warning) { fitted.warnings.push_back(warning); };
  // Only notes the fact. The callers decide after decoding, so that without wholeOnly the part
  // that was decoded is kept.
  jpeg.endedEarly = [&endedEarly] { endedEarly = true; };
  return jpeg;
}

// As the open button does with the file chosen, but by its content.
void openFile(detail::FittedState& fitted, const std::string& path, const SendOptions& options, const FitOptions& fit) {
  FileWindow window(path);
  OpenOptions open;
  bool endedEarly = false;
  open.jpeg = jpegOptionsOf(options, fitted, endedEarly);
  open.fit = fit;
  try {
    // The kind is settled before openPicture() runs, so content that is none of the three, under a
    // name that tells nothing either, is refused here.
    open.kind = pictureKindToOpen(path, "'" + path + "'");
    openPicture(fitted.picture, window, open);
  } catch (const Error& error) {
    throw PanelError(ErrorCode::failed, error.what());
  }
  // A refusal told by message box throws nothing, so it has to be looked for once openPicture()
  // has returned.
  if (window.message()) throw PanelError(ErrorCode::usage, *window.message());
  if (endedEarly && options.wholeOnly) {
    throw PanelError(ErrorCode::failed, path + " ends before its picture does: it is not written whole yet");
  }
}

// Memory has no file name to fall back on, so the bytes alone decide the kind. `endedEarly` can be
// set only by the JPEG branch; the other two leave it as it was.
LoadedPicture loadBytes(std::span<const std::uint8_t> bytes, const SendOptions& options, const FitOptions& fit,
                        detail::FittedState& fitted, bool& endedEarly) {
  constexpr const char* kWhat = "The picture in memory";
  switch (pictureKindOfBytes(bytes)) {
    case PictureKind::jpeg: return loadJpeg(bytes, jpegOptionsOf(options, fitted, endedEarly), fit);
    // BMP and PNG are decoded first and fitted in a second step, while loadJpeg() takes the fit
    // options itself.
    case PictureKind::bmp: return fitDecoded(decodeBmp(bytes), 0, fit);
    case PictureKind::png: return fitDecoded(decodePng(bytes, kWhat), 0, fit);
    case PictureKind::unsupported: break;
  }
  refuseContent(kWhat);
}

void fitInMemory(detail::FittedState& fitted, const Picture& picture, const SendOptions& options,
                 const FitOptions& fit) {
  NoWindow window;
  bool endedEarly = false;
  try {
    // RGB pixels go past the decoders: they add no warnings and never count as ended early.
    LoadedPicture loaded = picture.kind() == Picture::Kind::rgb
                               ? fitDecoded(bitmapOfPixels(picture), 0, fit)
                               : loadBytes(picture.data(), options, fit, fitted, endedEarly);
    // Reached only when loading succeeded, so a decoder that throws leaves fitted.picture
    // untouched.
    showLoadedPicture(fitted.picture, window, std::move(loaded));
  } catch (const Error& error) {
    throw PanelError(ErrorCode::failed, error.what());
  }
  if (endedEarly && options.wholeOnly) {
    throw PanelError(ErrorCode::failed, "The picture in memory ends before its picture does: it is not whole");
  }
}

}  // namespace

std::string notAPictureText(const std::string& subject) {
  return subject + " is neither a JPEG picture (it would start FF D8), a BMP picture (it would start BM) nor a PNG "
                   "picture (it would start 89 50 4E 47)";
}

// A file that is none of the three goes by its name, so that a broken .jpg gets the JPEG decoder's
// own words for what is wrong with it.
PictureKind pictureKindToOpen(const std::string& path, const std::string& subject) {
  const PictureKind byContent = pictureKindOfContent(path);
  // Content wins over the name: a PNG picture saved as photo.jpg is opened as PNG.
  if (byContent != PictureKind::unsupported) return byContent;
  const PictureKind byName = pictureKindOf(path);
  if (byName != PictureKind::unsupported) return byName;
  refuseContent(subject);
}

EncodedFrame encodePicture(const Picture& picture, const SendOptions& options) {
  FittedPicture fitted = FittedPicture::of(picture, options);
  // Must come before the encoding, which reads the picture as the placement left it.
  fitted.place(options.x, options.y);
  return encodeFrame(fitted.state().picture);
}

namespace {

// Shared by writeWire() and wireBytes(), so both put the same command before the stream. The
// header carries frame.byteCount, the very length both of them then append.
CommandPacket pictureCommand(const EncodedFrame& frame, const DisplaySettings& settings) {
  CommandPacket command{};
  link::writePictureCommand(command, link::composePictureHeader(frame.placement, settings, frame.byteCount));
  return command;
}

}  // namespace

void writeWire(const std::string& path, const EncodedFrame& frame, const DisplaySettings& settings) {
  const CommandPacket command = pictureCommand(frame, settings);
  OutputFile file(path);
  file.write(std::span<const std::uint8_t>(command));
  // Only the first byteCount bytes belong to the stream, whatever the size of frame.bytes.
  file.write(std::span<const std::uint8_t>(frame.bytes.data(), frame.byteCount));
  // Comes last, so a write that throws never reaches the commit.
  file.commit();
}

std::vector<std::uint8_t> wireBytes(const EncodedFrame& frame, const DisplaySettings& settings) {
  const CommandPacket command = pictureCommand(frame, settings);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(command.size() + frame.byteCount);
  bytes.insert(bytes.end(), command.begin(), command.end());
  bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.begin() + frame.byteCount);
  return bytes;
}

}  // namespace usbpanel::library

namespace usbpanel {

FittedPicture::FittedPicture(std::unique_ptr<detail::FittedState> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here, where detail::FittedState is a complete type,
// as deleting it through a std::unique_ptr requires. A moved-from object holds no state: only
// assign to it or destroy it.
FittedPicture::FittedPicture(FittedPicture&&) noexcept = default;
FittedPicture& FittedPicture::operator=(FittedPicture&&) noexcept = default;
FittedPicture::~FittedPicture() = default;

// The state is built on the heap and wrapped only at the end, so when a step throws, the
// half-filled state is freed and no FittedPicture comes into being.
FittedPicture FittedPicture::of(const Picture& picture, const SendOptions& options) {
  const FitOptions fit = library::fitOptionsOf(options);
  auto fitted = std::make_unique<detail::FittedState>();
  if (picture.kind() == Picture::Kind::file) {
    library::openFile(*fitted, picture.path(), options, fit);
  } else {
    library::fitInMemory(*fitted, picture, options, fit);
  }
  return FittedPicture(std::move(fitted));
}

bool FittedPicture::stretched() const { return state_->picture.stretched; }

// The reference points into the state, so it must not be used after this object is destroyed or
// assigned to.
const std::vector<std::string>& FittedPicture::warnings() const { return state_->warnings; }

// For a stretched picture only 0, 0 is accepted, which is why encodePicture() can call this
// without asking first. A refused move throws before the placement is touched.
void FittedPicture::place(unsigned x, unsigned y) {
  if ((x > 0 || y > 0) && stretched()) {
    throw PanelError(ErrorCode::usage,
                     "The picture fills the whole 800 x 480 panel (it was stretched), so it cannot be moved: "
                     "leave x and y at 0, or use a picture smaller than 800 x 480.");
  }
  library::NoWindow window;
  pressPlacement(state_->picture, window, x, y);
}

}  // namespace usbpanel
