// SPDX-License-Identifier: MIT
// The Python module usbpanel: libusbpanel's calls with keyword arguments, its errors as Python classes
// named after usbpanel-cli's exit codes, and the GIL released while a picture is decoded and sent.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "python/picture_argument.h"

#include <usbpanel/usbpanel.h>

namespace py = pybind11;
using namespace usbpanel;

namespace {

// Only `fit` is matched here, by exact spelling; the other values pass on as given. Both `send`
// and `encode` build these options before they make a PictureArgument, so a misspelt fit raises
// UsageError before the picture is looked at.
SendOptions sendOptions(const std::string& fit, std::optional<int> rotation, std::uint32_t background, bool exif,
                        unsigned x, unsigned y) {
  SendOptions options;
  if (fit == "stretch") {
    options.fit = SendOptions::Fit::stretch;
  } else if (fit == "contain") {
    options.fit = SendOptions::Fit::contain;
  } else if (fit == "cover") {
    options.fit = SendOptions::Fit::cover;
  } else {
    throw PanelError(ErrorCode::usage, "fit is \"stretch\", \"contain\" or \"cover\", not \"" + fit + "\"");
  }
  options.rotation = rotation;
  options.background = background;
  options.exif = exif;
  options.x = x;
  options.y = y;
  return options;
}

// Takes an int so that a value such as 256 or -1 gets as far as this check and raises UsageError
// with the setting's name. With a std::uint8_t parameter, pybind11 would refuse the argument
// itself with a plain TypeError.
std::uint8_t settingValue(int value, const char* name) {
  if (value < 0 || value > 255) throw PanelError(ErrorCode::usage, std::string(name) + " is 0-255, not " + std::to_string(value));
  return static_cast<std::uint8_t>(value);
}

Selector selectorOf(const std::optional<std::string>& port, const std::optional<std::string>& serial,
                    std::optional<int> index, const std::optional<std::string>& device) {
  // Each has_value() counts as 0 or 1, so the sum is the number of choices made: port and index
  // together give 2 and are refused. After this check at most one is set, and the order of the
  // tests below does not matter.
  const int given = port.has_value() + serial.has_value() + index.has_value() + device.has_value();
  if (given > 1) throw PanelError(ErrorCode::usage, "Choose the panel by one of port, serial, index and device");
  if (port) return Selector::port(*port);
  if (serial) return Selector::serial(*serial);
  if (index) return Selector::index(*index);
  if (device) return Selector::parse(*device);
  // With no choice made the Selector stays at its default, which stands for the first panel that
  // can be opened.
  return {};
}

// Sends with the GIL released; the GIL is taken back before each transfer to see whether Ctrl+C was
// pressed and to call `progress`. Raises what they raised once the link is done with.
bool sendPicture(Panel& panel, const py::handle& picture, const SendOptions& options, const py::object& progress) {
  // Made while the GIL is still held, as its constructor needs it, and declared outside the inner
  // block so that it outlives the send that reads the viewed pixels. It may hold Python objects,
  // so it must also be destroyed with the GIL held, which the end of the function ensures.
  const python::PictureArgument argument(picture);
  // Keeps a Python exception while the send winds down: the callback stores it here and returns
  // false, so nothing is thrown through panel.send().
  std::optional<py::error_already_set> raised;
  bool stoppedByCallback = false;
  bool sent = false;
  {
    // From here to the end of the block no Python object may be touched, except inside the
    // callback, which takes the GIL back for itself.
    py::gil_scoped_release released;
    sent = panel.send(argument.picture(), options, [&](int percent) {
      py::gil_scoped_acquire acquired;
      try {
        // A non-zero result means a signal handler raised, normally KeyboardInterrupt;
        // error_already_set then takes that exception over from the interpreter. Python runs
        // signal handlers only on its main thread, so a send from another thread does not see
        // Ctrl+C here.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        // The test is for the object False itself, not for a false value: a callback that returns
        // None, as one without a return statement does, or 0 lets the send go on.
        if (!progress.is_none() && progress(percent).is(py::bool_(false))) stoppedByCallback = true;
      } catch (py::error_already_set& error) {
        raised.emplace(std::move(error));
      }
      // False asks the send to stop. Both flags stay set once they are, so a further call would
      // answer false as well.
      return !raised && !stoppedByCallback;
    });
  }
  // Thrown only after the block above has ended and the GIL is held again, because
  // error_already_set owns references to Python objects. An exception from the callback takes
  // precedence over the send's result.
  if (raised) throw std::move(*raised);
  return sent;
}

// Splits each word by shifts rather than copying memory, so the order is low byte first on a host
// of any byte order. The word 0x1234 becomes the bytes 0x34, 0x12, and a full 800 x 480 picture
// becomes 768000 bytes.
py::bytes wordsAsBytes(const std::vector<std::uint16_t>& words) {
  std::string bytes(words.size() * 2, '\0');
  for (std::size_t i = 0; i < words.size(); ++i) {
    bytes[2 * i] = static_cast<char>(words[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(words[i] >> 8);
  }
  return py::bytes(bytes);
}

// Shared by the help of `send` and `encode`, which take the same picture arguments; each puts its
// own first sentence before it. A change to those arguments in one binding needs the same change
// in the other for this text to stay true.
constexpr const char* kPictureDoc =
    "picture: a path (str or os.PathLike) of a JPEG, BMP or PNG file, told by its content; the bytes of such a "
    "file (bytes, bytearray, memoryview); a PIL image of any mode (converted to RGB); or an H x W x 3 array of "
    "uint8 red, green and blue (numpy, or any object with that buffer layout).\n"
    "fit: \"stretch\" (a picture that reaches 800 or 480 fills the panel, a smaller one keeps its size), "
    "\"contain\" (proportions kept, with bars) or \"cover\" (proportions kept, the centre cropped).\n"
    "rotation: 0, 90, 180 or 270 degrees clockwise; None turns a portrait picture clockwise.\n"
    "background: 0xRRGGBB, the colour of contain's bars. exif: show a photo upright as its EXIF Orientation says.\n"
    "x, y: where a picture smaller than the panel lies (its left and top edge).";

}  // namespace

// Runs when Python imports the module. The classes are registered before the functions that return
// them, so that the signatures pybind11 writes into the help show Python names rather than C++
// ones.
PYBIND11_MODULE(usbpanel, module) {
  module.doc() =
      "Put pictures onto the 800 x 480 USB display panel (USB 1981:1112) from Python.\n\n"
      "    for p in usbpanel.list(): print(p.port, p.serial, p.openable, p.reason)\n"
      "    with usbpanel.open(port=\"1-2\") as panel:\n"
      "        panel.send(\"photo.jpg\", fit=\"contain\")\n"
      "        panel.set(brightness=128)\n"
      "        print(panel.status())\n"
      "    stream = usbpanel.encode(\"photo.jpg\")\n\n"
      "Errors are usbpanel.Error, as one of its classes named after usbpanel-cli's exit codes: FailedError (1), "
      "UsageError (2), NoPanelError (3), CannotOpenError (4).";
  module.attr("__version__") = version();

  // PyErr_NewExceptionWithDoc returns a new reference, which reinterpret_steal takes over without
  // counting it again. This class is the base of the four below, so `except usbpanel.Error`
  // catches each of them.
  py::object error = py::reinterpret_steal<py::object>(
      PyErr_NewExceptionWithDoc("usbpanel.Error", "A panel call that failed; `code` is usbpanel-cli's exit code for it.",
                                PyExc_Exception, nullptr));
  module.attr("Error") = error;
  // One row for each Python class. `code` does two jobs: it picks the class for a PanelError, and
  // its number becomes the class's `code` attribute.
  struct Class {
    const char* name;
    ErrorCode code;
    const char* doc;
  };
  static const Class kClasses[] = {
      {"FailedError", ErrorCode::failed, "A transfer failed or a frame was cut off, or a picture could not be read (exit code 1)."},
      {"UsageError", ErrorCode::usage, "A call that cannot be carried out as asked: a bad argument or picture (exit code 2)."},
      {"NoPanelError", ErrorCode::noPanel, "No panel found, or none where it was asked for (exit code 3)."},
      {"CannotOpenError", ErrorCode::cannotOpen,
       "A panel is attached but cannot be opened; the message says why and what to do (exit code 4)."},
  };
  // Static because the translator below is a plain function pointer to pybind11 and its lambda can
  // capture nothing. Entry i belongs to row i of kClasses.
  static py::object classes[std::size(kClasses)];
  for (std::size_t i = 0; i < std::size(kClasses); ++i) {
    // Python wants the name with its module, as in "usbpanel.UsageError": the part before the dot
    // becomes the class's `__module__`.
    const std::string qualified = std::string("usbpanel.") + kClasses[i].name;
    classes[i] = py::reinterpret_steal<py::object>(
        PyErr_NewExceptionWithDoc(qualified.c_str(), kClasses[i].doc, error.ptr(), nullptr));
    classes[i].attr("code") = static_cast<int>(kClasses[i].code);
    module.attr(kClasses[i].name) = classes[i];
  }
  // pybind11 calls this when a bound function throws. Rethrowing is the way to learn the
  // exception's type; anything other than a PanelError leaves the lambda again, and pybind11 goes
  // on to its other translators.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const PanelError& failure) {
      for (std::size_t i = 0; i < std::size(kClasses); ++i) {
        if (kClasses[i].code == failure.code()) PyErr_SetString(classes[i].ptr(), failure.what());
      }
    }
  });

  py::class_<Settings>(module, "Settings", "The panel's brightness, contrast and saturation, each 0-255.")
      .def(py::init([](int b, int c, int s) {
             // The braces fill Settings by position and are evaluated from left to right, so
             // Settings(300, -1) complains of the brightness first.
             return Settings{settingValue(b, "brightness"), settingValue(c, "contrast"), settingValue(s, "saturation")};
           }),
           py::arg("brightness") = 0, py::arg("contrast") = 0, py::arg("saturation") = 0)
      .def_readonly("brightness", &Settings::brightness)
      .def_readonly("contrast", &Settings::contrast)
      .def_readonly("saturation", &Settings::saturation)
      .def("__eq__", [](const Settings& a, const Settings& b) { return a == b; })
      .def("__repr__", [](const Settings& s) {
        return "Settings(brightness=" + std::to_string(s.brightness) + ", contrast=" + std::to_string(s.contrast) +
               ", saturation=" + std::to_string(s.saturation) + ")";
      });

  // There is no init here, so Python code cannot make a PanelInfo; it only receives them from
  // `list` and from a panel's `info`, with every field read-only.
  py::class_<PanelInfo>(module, "PanelInfo", "One matching device on the bus, as usbpanel-cli list shows it.")
      .def_readonly("index", &PanelInfo::index, "Its number in the list, from 1 (open(index=N) takes it).")
      .def_readonly("bus", &PanelInfo::bus)
      .def_readonly("port", &PanelInfo::port, "Its port path as the kernel names it, e.g. \"1-2.3\"; \"\" when not known.")
      .def_readonly("address", &PanelInfo::address)
      .def_readonly("speed", &PanelInfo::speed, "low, full, high, super or unknown.")
      .def_readonly("speed_name", &PanelInfo::speedName, "As people say it: \"high speed (480 Mbit/s)\".")
      .def_readonly("serial", &PanelInfo::serial, "Its serial number string; \"\" when it has none.")
      .def_readonly("openable", &PanelInfo::openable)
      .def_readonly("failure", &PanelInfo::failure, "Why it cannot be opened: permission, busy, gone or other.")
      .def_readonly("reason", &PanelInfo::reason, "What went wrong opening it; \"\" when it can be opened.")
      .def_readonly("advice", &PanelInfo::advice, "What to do about it; \"\" when nothing needs doing.")
      .def_readonly("endpoints", &PanelInfo::endpoints,
                    "When it can be opened: its endpoints' addresses, the control endpoint first.")
      .def("__repr__", [](const PanelInfo& p) {
        return "PanelInfo(index=" + std::to_string(p.index) + ", port='" + p.port + "', serial='" + p.serial +
               "', openable=" + (p.openable ? "True" : "False") + ")";
      });

  // It has no init either: a Panel comes from one of the `open` calls. `__enter__` hands back the
  // same link rather than a copy, and `__exit__` closes it and returns None, so an exception
  // raised in the with block carries on.
  py::class_<Panel>(module, "Panel", "A link to one panel, held until close() or the end of a with block.")
      .def_property_readonly("info", &Panel::info, "The PanelInfo of the panel linked.")
      .def(
          "send",
          [](Panel& panel, const py::handle& picture, const std::string& fit, std::optional<int> rotation,
             std::uint32_t background, bool exif, unsigned x, unsigned y, const py::object& progress) {
            // The options are an argument of the call, so they are built and checked before
            // sendPicture begins. A negative x, y or background does not get this far, as pybind11
            // refuses it for an unsigned parameter.
            return sendPicture(panel, picture, sendOptions(fit, rotation, background, exif, x, y), progress);
          },
          py::arg("picture"), py::kw_only(), py::arg("fit") = "stretch", py::arg("rotation") = py::none(),
          py::arg("background") = 0, py::arg("exif") = true, py::arg("x") = 0, py::arg("y") = 0,
          py::arg("progress") = py::none(),
          (std::string("Puts the picture onto the panel; returns True once its last transfer has completed.\n") +
           kPictureDoc +
           "\nprogress: called with the share sent (0-100) before each transfer of the frame; returning False stops "
           "the send there and send returns False.\nCtrl+C stops it the same way and raises KeyboardInterrupt; the "
           "panel stays usable. A frame cut off by the end of the link raises FailedError.")
              .c_str())
      .def(
          "set",
          [](Panel& panel, std::optional<int> brightness, std::optional<int> contrast, std::optional<int> saturation) {
            // A setting left as None stays unset in the change. All those given are checked before
            // the command goes out, so set(brightness=10, contrast=300) raises UsageError and
            // sends nothing.
            SettingsChange change;
            if (brightness) change.brightness = settingValue(*brightness, "brightness");
            if (contrast) change.contrast = settingValue(*contrast, "contrast");
            if (saturation) change.saturation = settingValue(*saturation, "saturation");
            // Lets other Python threads run while the panel is waited for. The result is a C++
            // value, turned into a Python object only after this guard has gone and the GIL is
            // back.
            py::gil_scoped_release released;
            return panel.set(change);
          },
          py::kw_only(), py::arg("brightness") = py::none(), py::arg("contrast") = py::none(),
          py::arg("saturation") = py::none(),
          "Sends the settings given (0-255), the others as the panel has them; returns the Settings the panel "
          "reports after the command went out.")
      .def(
          "status",
          [](Panel& panel) {
            py::gil_scoped_release released;
            return panel.status();
          },
          "The Settings of the panel's next status report.")
      .def("close", &Panel::close, "Ends the link and releases the panel; later calls raise UsageError.")
      .def("__enter__", [](Panel& panel) -> Panel& { return panel; }, py::return_value_policy::reference)
      .def("__exit__", [](Panel& panel, const py::args&) { panel.close(); });

  // Offers the same `list` and `open` as the module, on simulated panels. keep_alive on `open`
  // ties the bus's life to the Panel returned, so the bus may go out of scope in Python while a
  // link to it is in use.
  py::class_<Bus>(module, "VirtualBus",
                  "Virtual panels in this process, for tests and demos: at ports \"1-1\", \"1-2\", ... with serial "
                  "numbers \"VP0001\", \"VP0002\", ...")
      .def(py::init([](const std::string& speed, int panels) { return Bus::virtualPanels({speed, panels}); }),
           py::kw_only(), py::arg("speed") = "high", py::arg("panels") = 1,
           "speed: instant, full (about 1.2 MB/s) or high (about 40 MB/s); panels: 1 to 8.")
      .def("list", &Bus::list, "A PanelInfo for each of its panels.")
      .def(
          "open",
          [](const Bus& bus, std::optional<std::string> port, std::optional<std::string> serial,
             std::optional<int> index, std::optional<std::string> device) {
            // The choice is settled before the GIL is released, and a call that names two panels
            // fails without trying any.
            const Selector which = selectorOf(port, serial, index, device);
            py::gil_scoped_release released;
            return bus.open(which);
          },
          py::kw_only(), py::arg("port") = py::none(), py::arg("serial") = py::none(), py::arg("index") = py::none(),
          py::arg("device") = py::none(), py::keep_alive<0, 1>(), "As usbpanel.open(), on these panels.")
      .def(
          "shown", [](const Bus& bus, int index) { return wordsAsBytes(bus.shown(index)); }, py::arg("index") = 1,
          "What panel `index` (from 1) shows: 800 x 480 5-6-5 words (blue in the top bits), low byte first, rows "
          "from the top.");

  module.def(
      "list",
      []() {
        // Only C++ values are handled under this guard; the conversion of the result to Python
        // objects follows once it has ended.
        py::gil_scoped_release released;
        return usbpanel::list();
      },
      "A PanelInfo for every matching device on USB, each tried whether it can be opened.");
  module.def(
      "open",
      [](std::optional<std::string> port, std::optional<std::string> serial, std::optional<int> index,
         std::optional<std::string> device) {
        const Selector which = selectorOf(port, serial, index, device);
        py::gil_scoped_release released;
        return usbpanel::open(which);
      },
      py::kw_only(), py::arg("port") = py::none(), py::arg("serial") = py::none(), py::arg("index") = py::none(),
      py::arg("device") = py::none(),
      "Links with a panel on USB: the first that can be opened, or the one at `port` (e.g. \"1-2\"), with serial "
      "number `serial`, at `index` in list() (from 1), or as `device` says (\"PORT\", \"serial:S\" or \"N\", as "
      "usbpanel-cli --device takes it). Looks about two seconds; raises NoPanelError or CannotOpenError.");
  // The help text is a temporary string that lives until this statement ends; that is long enough,
  // as pybind11 keeps a copy of its own.
  module.def(
      "encode",
      [](const py::handle& picture, const std::string& fit, std::optional<int> rotation, std::uint32_t background,
         bool exif, unsigned x, unsigned y, int brightness, int contrast, int saturation) {
        // Options and settings are checked before the picture is converted, so a bad argument is
        // reported ahead of an unreadable picture.
        const SendOptions options = sendOptions(fit, rotation, background, exif, x, y);
        const Settings settings{settingValue(brightness, "brightness"), settingValue(contrast, "contrast"),
                                settingValue(saturation, "saturation")};
        const python::PictureArgument argument(picture);
        // Declared outside the inner block so that the bytes outlast it: the encoding runs without
        // the GIL, but making the Python bytes object, which copies them, needs it.
        std::vector<std::uint8_t> stream;
        {
          py::gil_scoped_release released;
          stream = usbpanel::encode(argument.picture(), options, settings);
        }
        return py::bytes(reinterpret_cast<const char*>(stream.data()), stream.size());
      },
      py::arg("picture"), py::kw_only(), py::arg("fit") = "stretch", py::arg("rotation") = py::none(),
      py::arg("background") = 0, py::arg("exif") = true, py::arg("x") = 0, py::arg("y") = 0,
      py::arg("brightness") = 0, py::arg("contrast") = 0, py::arg("saturation") = 0,
      (std::string("The bytes a send would put on the wire, as usbpanel-cli encode writes them: the 64-byte picture "
                   "command carrying the settings given, then the pixel stream.\n") +
       kPictureDoc)
          .c_str());
}
