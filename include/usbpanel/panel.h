// SPDX-License-Identifier: MIT
#pragma once
// Finding the panels, choosing one and talking to it: list(), open() and the Panel they give, over
// USB or over virtual panels in the process.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <usbpanel/error.h>
#include <usbpanel/export.h>
#include <usbpanel/picture.h>

namespace usbpanel {

// One matching device on the bus, as usbpanel-cli list shows it.
struct PanelInfo {
  int index = 0;      // from 1, in the order of the search; 0 in Panel::info()
  int bus = 0;
  std::string port;   // the port path as the kernel names the device, e.g. "1-2.3"; empty when not known
  int address = 0;
  std::string speed;  // low, full, high, super or unknown
  std::string serial; // the device's serial number string; empty when it has none
  bool openable = false;
  // When it cannot be opened: permission, busy, gone or other; what went wrong; what to do about it.
  std::string failure;
  std::string reason;
  std::string advice;
};

// Which panel open() takes.
class USBPANEL_API Selector {
 public:
  enum class By { first, port, serial, index };

  Selector() = default;  // the first panel that can be opened
  static Selector port(std::string path);
  static Selector serial(std::string serial);
  static Selector index(int position);  // from 1, as list() numbers them
  // As usbpanel-cli --device takes it: "serial:S", a number N, or a port path. Throws
  // PanelError(ErrorCode::usage) for an empty text or a number below 1.
  static Selector parse(std::string_view text);

  By by() const { return by_; }
  const std::string& text() const { return text_; }
  int position() const { return position_; }
  // How messages name the choice: "the panel at port 1-2", "the panel with serial number S", ...
  std::string describe() const;

 private:
  By by_ = By::first;
  std::string text_;
  int position_ = 0;
};

// A bus of panels in the process, for tests and demos: each is the panel model the tool's own tests use.
struct VirtualOptions {
  std::string speed = "high";  // how fast its link is: instant, full (about 1.2 MB/s) or high (about 40 MB/s)
  int panels = 1;              // 1 to 8, at ports "1-1", "1-2", ... with serial numbers "VP0001", "VP0002", ...
};

namespace detail {
class BusState;
class PanelState;
}  // namespace detail

// Called before each part of a frame goes out with the share sent so far (0-100); return false to stop
// the send there, between two transfers.
using Progress = std::function<bool(int percent)>;

// A link to one panel, held open until close() or destruction. Calls on one Panel from several threads
// take turns; different Panels may be used from different threads at once.
class USBPANEL_API Panel {
 public:
  Panel(Panel&&) noexcept;
  Panel& operator=(Panel&&) noexcept;
  ~Panel();

  PanelInfo info() const;
  // Puts the picture onto the panel and returns once its last transfer has completed. False when
  // `progress` stopped it: the rest of the frame is dropped and the link is made afresh, so the next call
  // starts clean. Throws PanelError: usage or failed for a picture that cannot be used, failed when the
  // link ends before the frame is whole (a frame cut off is never a success).
  bool send(const Picture& picture, const SendOptions& options = {}, const Progress& progress = {});
  // Sends the change with the panel's other settings as it reports them; gives what the panel reports
  // after the command went out.
  Settings set(const SettingsChange& change);
  // The settings of a status report read after the call began.
  Settings status();
  // Ends the link and releases the panel; later calls throw PanelError(ErrorCode::usage).
  void close();

 private:
  friend class detail::BusState;
  explicit Panel(std::unique_ptr<detail::PanelState> state);
  std::unique_ptr<detail::PanelState> state_;
};

// Where panels are looked for: the USB bus, or virtual panels that live as long as the Bus and its Panels.
class USBPANEL_API Bus {
 public:
  static Bus usb();
  static Bus virtualPanels(const VirtualOptions& options = {});

  std::vector<PanelInfo> list() const;
  // Looks for the panel about two seconds. Throws PanelError: noPanel when none is there, cannotOpen
  // (with the reason and the advice) when the one chosen cannot be opened.
  Panel open(const Selector& which = {}) const;
  // Of a virtual panel (index from 1): what it shows, 800 x 480 words of 5-6-5 (blue in the top five
  // bits), rows from the top. Throws PanelError(ErrorCode::usage) on the USB bus.
  std::vector<std::uint16_t> shown(int index = 1) const;

  bool isVirtual() const;

 private:
  explicit Bus(std::shared_ptr<detail::BusState> state);
  std::shared_ptr<detail::BusState> state_;
  friend struct BusAccess;
};

// The USB bus's list() and open().
USBPANEL_API std::vector<PanelInfo> list();
USBPANEL_API Panel open(const Selector& which = {});

// The bytes a send would put on the wire, as usbpanel-cli encode writes them: the 64-byte picture
// command (carrying `settings`), then the pixel stream.
USBPANEL_API std::vector<std::uint8_t> encode(const Picture& picture, const SendOptions& options = {},
                                              const Settings& settings = {});

// "0.2.0"
USBPANEL_API const char* version();

}  // namespace usbpanel
