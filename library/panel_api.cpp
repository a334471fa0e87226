// SPDX-License-Identifier: MIT
// The public calls of libusbpanel, each over the library's internal pieces.
#include <utility>

#include "common/version.h"
#include "library/bus_state.h"
#include "library/device_choice.h"
#include "library/picture_input.h"
#include "link/virtual/link_speed.h"
#include "link/libusb/libusb_backend.h"
#include "common/error.h"
#include "library/panel_errors.h"
#include "library/fitted_state.h"
#include "link/protocol.h"
#include "picture/frame_encoder.h"

#include <filesystem>

namespace usbpanel {

using library::asPanelError;

namespace {

// Implements the public calls by passing them to a bus, a panel's link or the frame encoder. A Bus
// shares its BusState with the panels opened from it, and each Panel owns a PanelState with its
// link and a lock. Calls on a Panel go through that lock, so threads take turns on the link. A
// virtual bus also offers transcripts, snapshots and shown pixels, while encode() and encodeTo()
// need no bus at all.
constexpr int kMostVirtualPanels = 8;

// The values are passed by position, so their order must stay that of DisplaySettings: brightness,
// contrast, saturation.
DisplaySettings internalSettings(const Settings& settings) {
  return {settings.brightness, settings.contrast, settings.saturation};
}

}  // namespace

PanelError::PanelError(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
PanelError::~PanelError() = default;

// The literal behind kVersion ends in its terminating zero.
const char* version() { return kVersion.data(); }

// The literal behind kPanelUsbId ends in its terminating zero as well.
const char* usbId() { return link::kPanelUsbId.data(); }

// The constructor, moves and destructor are defined here because unique_ptr needs the complete
// PanelState to delete it. A Panel that was moved from holds null, which stateOf() refuses.
Panel::Panel(std::unique_ptr<detail::PanelState> state) : state_(std::move(state)) {}
Panel::Panel(Panel&&) noexcept = default;
Panel& Panel::operator=(Panel&&) noexcept = default;
Panel::~Panel() = default;

namespace {

// `what` completes the sentence of the message, as in "Only a virtual panel has a transcript".
link::VirtualBackend& virtualOnly(link::VirtualBackend* backend, const std::string& what) {
  if (backend == nullptr) throw PanelError(ErrorCode::usage, "Only a virtual panel " + what);
  return *backend;
}

// The virtual panel the choice names, as the device objects see it; the first when none does.
link::VirtualDevice& chosenPanel(link::VirtualBackend& backend, const link::DeviceChoice& choice) {
  // Tries the panels in the order they were added, with i + 1 as the position: the choice of
  // position 2 takes device(1). Only port and serial are filled in, the two fields a choice by
  // text compares.
  for (std::size_t i = 0; i < backend.devicesAdded(); ++i) {
    link::VirtualDevice& device = backend.device(i);
    link::UsbDeviceInfo info;
    info.port = device.port();
    info.serial = device.serial();
    if (choice.chooses(static_cast<int>(i) + 1, info)) return device;
  }
  // Device 0 exists because virtualPanels() refuses to make a bus with fewer than one panel.
  return backend.device(0);
}

// Null means moved from. A closed Panel keeps its state, so there the refusal comes from
// PanelLink::refuseClosed() instead.
detail::PanelState& stateOf(const std::unique_ptr<detail::PanelState>& state) {
  if (!state) throw PanelError(ErrorCode::usage, "The panel has been closed");
  return *state;
}

// One call on the panel's link, taking its turn with the other threads' calls.
template <typename Call>
auto onLink(const std::unique_ptr<detail::PanelState>& state, Call call) {
  // The lock lasts for the whole call, so a set() or status() waiting for the panel keeps other
  // threads' calls waiting too. The result is returned by value, and so is complete before the
  // lock is released.
  detail::PanelState& held = stateOf(state);
  std::scoped_lock lock(held.calls());
  return call(held.link());
}
}  // namespace

int Panel::eventFd() const {
  return onLink(state_, [&](library::PanelLink& link) { return link.eventFd(); });
}

std::vector<LinkEvent> Panel::takeEvents() {
  return onLink(state_, [&](library::PanelLink& link) { return link.takeEvents(); });
}

std::optional<std::chrono::steady_clock::time_point> Panel::searchIfDue() {
  return onLink(state_, [&](library::PanelLink& link) { return link.searchIfDue(); });
}

bool Panel::linked() const {
  return onLink(state_, [&](library::PanelLink& link) { return link.linked(); });
}

// The number returned is the one that the LinkEvent of kind sent carries in `frame`, which tells a
// program which of its pictures has gone out.
std::uint64_t Panel::startSend(const FittedPicture& picture, bool anotherFollows) {
  return onLink(state_, [&](library::PanelLink& link) { return link.startSend(picture, anotherFollows); });
}

Settings Panel::settings() const {
  return onLink(state_, [&](library::PanelLink& link) { return link.settingsHeld(); });
}

PanelInfo Panel::info() const {
  return onLink(state_, [&](library::PanelLink& link) { return link.info(); });
}

// Decoding and encoding run before the lock is taken, so other threads can use the link meanwhile,
// and a picture that cannot be read throws before the link is touched. `progress` is called with
// the lock held; it must not call this same Panel, as the mutex is not recursive.
bool Panel::send(const Picture& picture, const SendOptions& options, const Progress& progress) {
  detail::PanelState& state = stateOf(state_);
  EncodedFrame frame = library::encodePicture(picture, options);
  std::scoped_lock lock(state.calls());
  return state.link().send(std::move(frame), progress);
}

Settings Panel::set(const SettingsChange& change) {
  return onLink(state_, [&](library::PanelLink& link) { return link.set(change); });
}

Settings Panel::status() {
  return onLink(state_, [&](library::PanelLink& link) { return link.status(); });
}

void Panel::close() {
  // Closing a Panel that was moved from does nothing.
  if (!state_) return;
  // Once a call of another thread is over; the calls after it are refused.
  std::scoped_lock lock(state_->calls());
  // Only the link is closed; the state stays, because it holds the mutex locked here, on which
  // other threads may be waiting.
  state_->link().close();
}

Bus::Bus(std::shared_ptr<detail::BusState> state) : state_(std::move(state)) {}

// Null tells the caller to use the shared virtual back end, as list() and PanelState do. If libusb
// cannot be started, that is reported as noPanel, since no panel can be reached without it.
std::unique_ptr<link::UsbBackend> detail::BusState::ownBackend() {
  if (virtual_) return nullptr;
  try {
    return std::make_unique<link::LibusbBackend>();
  } catch (const Error& error) {
    throw PanelError(ErrorCode::noPanel, error.what());
  }
}

Bus Bus::usb() { return Bus(std::make_shared<detail::BusState>()); }

Bus Bus::virtualPanels(const VirtualOptions& options) {
  const std::optional<link::VirtualLinkSpeed> speed = link::parseLinkSpeed(options.speed);
  if (!speed) throw PanelError(ErrorCode::usage, "A virtual panel's speed is instant, full or high, not " + options.speed);
  if (options.panels < 1 || options.panels > kMostVirtualPanels) {
    // The 8 is written out in this text, so it has to change together with kMostVirtualPanels.
    throw PanelError(ErrorCode::usage, "A virtual bus has 1 to 8 panels");
  }
  auto backend = std::make_unique<link::VirtualBackend>();
  // Each at port 1-N with serial number VP000N, N its place.
  for (int position = 1; position <= options.panels; ++position) backend->addPanel(*speed);

  return Bus(std::make_shared<detail::BusState>(std::move(backend)));
}

bool Bus::isVirtual() const { return state_->virtualBackend() != nullptr; }

std::vector<PanelInfo> Bus::list() const {
  // `own` must outlive the listing, which works through device objects made by it; on a virtual
  // bus it is null and the shared back end is used.
  const std::unique_ptr<link::UsbBackend> own = state_->ownBackend();
  return library::listPanels(own ? *own : *state_->virtualBackend());
}

Panel Bus::open(const Selector& which) const { return open(which, SearchOptions{}); }

// PanelState takes its own share of state_, so the Panel stays usable after the Bus is gone.
Panel Bus::open(const Selector& which, const SearchOptions& options) const {
  return detail::BusState::makePanel(std::make_unique<detail::PanelState>(state_, which, options));
}

void Bus::recordTranscript(const std::string& path) const {
  link::VirtualBackend& backend = virtualOnly(state_->virtualBackend(), "has a transcript");
  asPanelError([&] { backend.writeTranscriptTo(std::filesystem::path(path)); });
}

void Bus::keepTranscript() const {
  link::VirtualBackend& backend = virtualOnly(state_->virtualBackend(), "has a transcript");
  asPanelError([&] { backend.finishTranscript(); });
}

void Bus::saveSnapshot(const std::string& path, const Selector& which) const {
  link::VirtualBackend& backend = virtualOnly(state_->virtualBackend(), "can say what it shows");
  asPanelError([&] { chosenPanel(backend, library::deviceChoice(which)).panel().saveSnapshot(path); });
}

std::vector<std::uint16_t> Bus::shown(int index) const {
  link::VirtualBackend& backend = virtualOnly(state_->virtualBackend(), "can say what it shows");
  // Testing for less than 1 first keeps a negative index from turning into a huge unsigned number
  // in the cast. With two panels, 1 and 2 pass and read devices 0 and 1.
  if (index < 1 || static_cast<std::size_t>(index) > backend.devicesAdded()) {
    throw PanelError(ErrorCode::usage, "The virtual bus has no panel " + std::to_string(index));
  }
  return backend.device(static_cast<std::size_t>(index - 1)).panel().framebuffer();
}

std::vector<PanelInfo> list() { return Bus::usb().list(); }

// The Bus is a temporary that ends with this statement; the returned Panel keeps the BusState
// alive by its share.
Panel open(const Selector& which) { return Bus::usb().open(which); }

// Takes the same encodePicture() step as Panel::send(), but the settings come from the caller, as
// there is no panel to report any.
std::vector<std::uint8_t> encode(const Picture& picture, const SendOptions& options, const Settings& settings) {
  return library::wireBytes(library::encodePicture(picture, options), internalSettings(settings));
}

std::vector<std::uint8_t> encode(const FittedPicture& picture, const Settings& settings) {
  return library::wireBytes(encodeFrame(picture.state().picture), internalSettings(settings));
}

void encodeTo(const std::string& path, const FittedPicture& picture, const Settings& settings) {
  // Encoded before writeWire() is called, so a failure here leaves the file at `path` untouched.
  const EncodedFrame frame = encodeFrame(picture.state().picture);
  asPanelError([&] { library::writeWire(path, frame, internalSettings(settings)); });
}

}  // namespace usbpanel
