// SPDX-License-Identifier: MIT
#pragma once
// What a Python caller may hand over as a picture, made into a usbpanel::Picture that views it.

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include <usbpanel/picture.h>

namespace usbpanel::python {

// Holds what the Picture views (a buffer, a converted PIL image), so it must outlive the call.
class PictureArgument {
 public:
  // A path (str or os.PathLike); bytes, bytearray or a 1-D byte buffer holding a JPEG, BMP or PNG file;
  // a PIL image in any mode; an H x W x 3 buffer of bytes (a numpy array). Needs the GIL.
  explicit PictureArgument(const pybind11::handle& object);

  const Picture& picture() const { return *picture_; }

 private:
  void viewPixels(const pybind11::buffer_info& info);

  pybind11::object keep_;  // a converted PIL image's bytes, a copy of an array in another layout
  std::optional<pybind11::buffer_info> buffer_;
  std::optional<Picture> picture_;
};

}  // namespace usbpanel::python
