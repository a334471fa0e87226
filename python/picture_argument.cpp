// SPDX-License-Identifier: MIT
#include "python/picture_argument.h"

#include <span>

#include <usbpanel/error.h>

namespace py = pybind11;

namespace usbpanel::python {

namespace {

// Goes by the attributes used below, so PIL need not be imported.
bool isPilImage(const py::handle& object) {
  return py::hasattr(object, "convert") && py::hasattr(object, "tobytes") && py::hasattr(object, "mode") &&
         py::hasattr(object, "size");
}

// The format is checked as well as the item size, since a one-byte item can also be a bool ("?").
bool isByteFormat(const std::string& format) { return format == "B" || format == "b" || format == "c"; }

std::span<const std::uint8_t> bytesOf(const py::buffer_info& info) {
  return {static_cast<const std::uint8_t*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize)};
}

}  // namespace

PictureArgument::PictureArgument(const py::handle& object) {
  if (py::isinstance<py::str>(object) || py::hasattr(object, "__fspath__")) {
    picture_ = Picture::file(py::module_::import("os").attr("fspath")(object).cast<std::string>());
    return;
  }
  if (isPilImage(object)) {
    py::object image = py::reinterpret_borrow<py::object>(object);
    if (image.attr("mode").cast<std::string>() != "RGB") image = image.attr("convert")("RGB");
    const auto size = image.attr("size").cast<std::pair<int, int>>();
    // The Picture views these bytes, so keep_ and buffer_ hold them for as long as this object
    // lives.
    keep_ = image.attr("tobytes")();
    buffer_ = py::reinterpret_borrow<py::buffer>(keep_).request();
    picture_ = Picture::rgb(bytesOf(*buffer_), size.first, size.second);
    return;
  }
  if (!PyObject_CheckBuffer(object.ptr())) {
    throw PanelError(ErrorCode::usage, "A picture is a path, the bytes of a JPEG, BMP or PNG file, a PIL image or an "
                                       "H x W x 3 array of bytes, not " +
                                           py::str(py::type::of(object)).cast<std::string>());
  }
  py::buffer_info info = py::reinterpret_borrow<py::buffer>(object).request();
  // A memoryview with a step, say stride 2, is not taken as a file; viewPixels() then refuses it
  // for not being three-dimensional.
  if (info.ndim == 1 && info.itemsize == 1 && (info.strides.empty() || info.strides[0] == 1)) {
    buffer_ = std::move(info);
    picture_ = Picture::bytes(bytesOf(*buffer_));
    return;
  }
  buffer_ = std::move(info);
  // Throws for a wrong shape or item type, but leaves picture_ empty when only the strides do not
  // fit.
  viewPixels(*buffer_);
  if (!picture_) {
    // Another layout of the same pixels (a transposed or sliced array): its bytes in row order.
    keep_ = py::reinterpret_borrow<py::object>(object).attr("tobytes")();
    // Both are read before buffer_ is replaced, because the bytes object that follows has a single
    // dimension.
    const auto height = static_cast<int>(buffer_->shape[0]);
    const auto width = static_cast<int>(buffer_->shape[1]);
    buffer_ = py::reinterpret_borrow<py::buffer>(keep_).request();
    picture_ = Picture::rgb(bytesOf(*buffer_), width, height);
  }
}

void PictureArgument::viewPixels(const py::buffer_info& info) {
  if (info.ndim != 3 || info.shape[2] != 3 || info.itemsize != 1 || !isByteFormat(info.format)) {
    throw PanelError(ErrorCode::usage, "An array of pixels is H x W x 3 bytes (numpy.uint8), red, green and blue");
  }
  const auto height = static_cast<int>(info.shape[0]);
  const auto width = static_cast<int>(info.shape[1]);
  // Rows may lie apart, as a crop of a larger array has them; within a row the pixels must be packed.
  if (info.strides[2] != 1 || info.strides[1] != 3 || info.strides[0] < 3 * info.shape[1]) return;
  const auto stride = static_cast<std::size_t>(info.strides[0]);
  // The last row counts only its own pixels, as the memory may end there: a crop 10 wide and 4
  // high from an array 100 wide has stride 300 and spans 3 * 300 + 30 = 930 bytes, not 1200. With
  // no rows, height - 1 would be negative, so the span is 0.
  const std::size_t span = height == 0 ? 0 : stride * static_cast<std::size_t>(height - 1) + 3 * static_cast<std::size_t>(width);
  picture_ = Picture::rgb({static_cast<const std::uint8_t*>(info.ptr), span}, width, height, stride);
}

}  // namespace usbpanel::python
