// SPDX-License-Identifier: MIT
#pragma once
// Finding the panels, choosing one and talking to it: list(), open() and the Panel they give, over
// USB or over virtual panels in the process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  std::string speedName;  // as people say it: "high speed (480 Mbit/s)"
  std::string serial; // the device's serial number string; empty when it has none
  bool openable = false;
  // When it cannot be opened: permission, busy, gone or other; what went wrong; what to do about it.
  std::string failure;
  std::string reason;
  std::string advice;
  // When it can be opened: its endpoints' addresses, the control endpoint first.
  std::vector<std::uint8_t> endpoints;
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

// How Bus::open() looks for the panel.
struct SearchOptions {
  // Discovery searches, one every half second, before giving up; 0: none, the Panel is only made
  // ready, and the program searches with Panel::searchIfDue() as long as it likes.
  int searches = 4;
  // What PanelError(ErrorCode::noPanel) says when the searches find none; empty: the library's words.
  std::string notFound;
};

// What the link told, in the order it happened (see Panel::takeEvents()).
struct LinkEvent {
  enum class Kind {
    progress,  // a part of the frame is going out: percent of it sent (0 while the last part goes)
    settings,  // a status report was read; adopted: its settings are the panel's now (Panel::settings())
    sent,      // the frame of the send numbered `frame` is on the panel whole
    ended,     // the link ended; the panel is searched for again with searchIfDue()
  };
  Kind kind = Kind::progress;
  int percent = 0;
  bool adopted = false;
  std::uint64_t frame = 0;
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

  // For a program that waits on descriptors of its own as well (a signal's, a file's) and goes on
  // when the link ends. Do not mix these with send(), set() and status() on one Panel.
  // Readable when the link has something to tell.
  int eventFd() const;
  // What the link told since the last call, without waiting.
  std::vector<LinkEvent> takeEvents();
  // A discovery search when one is due (at once at first, and after the link ends); gives when the
  // next is due, nothing once the link runs.
  std::optional<std::chrono::steady_clock::time_point> searchIfDue();
  bool linked() const;
  // Hands the picture to the link and returns at once; its LinkEvent::Kind::sent carries the number
  // given. The picture command carries Panel::settings(). `anotherFollows`: the program starts the
  // next send as soon as this one is sent, so the link reads no status report between the two unless
  // a change of settings went out.
  std::uint64_t startSend(const FittedPicture& picture, bool anotherFollows = false);
  // The settings of the last status report adopted.
  Settings settings() const;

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
  Panel open(const Selector& which, const SearchOptions& options) const;
  // Of a virtual panel (index from 1): what it shows, 800 x 480 words of 5-6-5 (blue in the top five
  // bits), rows from the top. Throws PanelError(ErrorCode::usage) on the USB bus.
  std::vector<std::uint16_t> shown(int index = 1) const;

  bool isVirtual() const;
  // Of a virtual bus: every transfer of its panels from now on as JSON Lines, to the output `path`
  // (see writeOutput()), put in place by keepTranscript(); an old file stays as it was until then.
  // Throws PanelError as writeOutput() does.
  void recordTranscript(const std::string& path) const;
  // Puts the transcript in place with what it holds so far.
  void keepTranscript() const;
  // Of a virtual bus: what the chosen panel shows (the first when none is chosen), as a PNG file
  // written by writeOutput()'s rules. Throws PanelError as writeOutput() does.
  void saveSnapshot(const std::string& path, const Selector& which = {}) const;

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

// The fitted picture's bytes, as encode() gives them.
USBPANEL_API std::vector<std::uint8_t> encode(const FittedPicture& picture, const Settings& settings = {});
// The same bytes written to the output `path` by writeOutput()'s rules (usbpanel/files.h), without a
// copy of them all in memory. Throws PanelError as writeOutput() does.
USBPANEL_API void encodeTo(const std::string& path, const FittedPicture& picture, const Settings& settings = {});

// "0.2.0"
USBPANEL_API const char* version();
// The panel's USB vendor and product: "1981:1112"
USBPANEL_API const char* usbId();

}  // namespace usbpanel
