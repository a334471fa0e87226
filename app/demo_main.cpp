// SPDX-License-Identifier: MIT
// usbpanel-demo: the operator window over the virtual panel, and a second window beside it that shows
// what the panel shows and plugs it in and out, so that the lamp, the enabling and the re-find can be
// watched. Closing either window ends the demo.
#include <memory>
#include <optional>
#include <variant>

#include "app/application.h"
#include "app/demo_windows.h"
#include "app/dialogs.h"
#include "app/language.h"
#include "app/start_options.h"
#include "session/tool_state.h"
#include "app/Unit1.h"
#include "app/virtual_panel_window.h"
#include "app/window_look.h"
#include "link/virtual/virtual_backend.h"

namespace {

// Shared by the window's handlers and the link worker for the whole run.
usbpanel::ToolState toolState;

}  // namespace

int main(int argc, char** argv) {
  // Before the application object, which would need a display first.
  const auto start = usbpanel::startOptionsOrExit(argc, argv, "usbpanel-demo");
  if (const int* exitCode = std::get_if<int>(&start)) return *exitCode;
  const auto* options = std::get_if<usbpanel::StartOptions>(&start);
  usbpanel::Application application(argc, argv);
  std::unique_ptr<usbpanel::Translations> translations;
  usbpanel::QtDialogs dialogs;
  // Declared in this order so that the operator window, which waits for its link worker, goes first.
  std::unique_ptr<usbpanel::link::VirtualBackend> backend;
  std::unique_ptr<usbpanel::VirtualPanelWindow> monitor;
  std::unique_ptr<usbpanel::TForm1> Form1;
  std::unique_ptr<usbpanel::DemoWindows> windows;
  return application.run([&] {
    translations = std::make_unique<usbpanel::Translations>(application, options->language);
    usbpanel::applyWindowStyle(application);
    backend = std::make_unique<usbpanel::link::VirtualBackend>(usbpanel::systemClock());
    usbpanel::link::VirtualDevice& panel = backend->addPanel(usbpanel::link::VirtualLinkSpeed::high);
    monitor = std::make_unique<usbpanel::VirtualPanelWindow>(panel);
    Form1 = std::make_unique<usbpanel::TForm1>(toolState, *backend, dialogs);
    Form1->show();
    if (options->picture) Form1->openAtStart(*options->picture);
    monitor->show();
    windows = std::make_unique<usbpanel::DemoWindows>(*Form1, *monitor);
  });
}
