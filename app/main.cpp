// SPDX-License-Identifier: MIT
// usbpanel: the operator window over the USB panel.
#include <memory>
#include <optional>
#include <variant>

#include "app/application.h"
#include "app/dialogs.h"
#include "app/language.h"
#include "app/start_options.h"
#include "session/tool_state.h"
#include "app/Unit1.h"
#include "app/window_look.h"
#include "link/libusb/libusb_backend.h"

namespace {
// Shared by the window's handlers and the link worker for the whole run.
usbpanel::ToolState toolState;
}  // namespace

int main(int argc, char** argv) {
  // Before the application object, which would need a display first.
  const auto start = usbpanel::startOptionsOrExit(argc, argv, "usbpanel");
  if (const int* exitCode = std::get_if<int>(&start)) return *exitCode;
  const auto* options = std::get_if<usbpanel::StartOptions>(&start);
  usbpanel::Application application(argc, argv);
  std::unique_ptr<usbpanel::Translations> translations;
  usbpanel::QtDialogs dialogs;
  std::unique_ptr<usbpanel::link::LibusbBackend> backend;
  std::unique_ptr<usbpanel::TForm1> Form1;
  return application.run([&] {
    translations = std::make_unique<usbpanel::Translations>(application, options->language);
    usbpanel::applyWindowStyle(application);
    backend = std::make_unique<usbpanel::link::LibusbBackend>();
    Form1 = std::make_unique<usbpanel::TForm1>(toolState, *backend, dialogs);
    Form1->show();
    if (options->picture) Form1->openAtStart(*options->picture);
  });
}
