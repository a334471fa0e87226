// usbpanel-demo: the operator window over the virtual panel, and a second window that shows what the
// panel shows and plugs it in and out, so that the lamp, the enabling and the re-find can be watched.
#include <memory>

#include <QScreen>

#include "app/application.h"
#include "app/dialogs.h"
#include "app/tool_state.h"
#include "app/Unit1.h"
#include "app/virtual_panel_window.h"
#include "app/window_look.h"
#include "link/virtual/virtual_backend.h"

namespace {

// Shared by the window's handlers and the link worker for the whole run.
usbpanel::ToolState toolState;

constexpr int kWindowGap = 8;

// Beside the operator window when the screen has room for it, else where the window manager likes.
void placeBeside(QWidget& monitor, const QWidget& form) {
  const QScreen* screen = form.screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const QRect frame = form.frameGeometry();
  const QSize size = monitor.frameGeometry().size();
  const QPoint right(frame.right() + 1 + kWindowGap, frame.top());
  if (available.contains(QRect(right, size))) monitor.move(right);
}

}  // namespace

int main(int argc, char** argv) {
  usbpanel::Application application(argc, argv);
  usbpanel::QtDialogs dialogs;
  // Declared in this order so that the operator window, which waits for its link worker, goes first.
  std::unique_ptr<usbpanel::link::VirtualBackend> backend;
  std::unique_ptr<usbpanel::VirtualPanelWindow> monitor;
  std::unique_ptr<usbpanel::TForm1> Form1;
  return application.run([&] {
    usbpanel::applyWindowStyle(application);
    backend = std::make_unique<usbpanel::link::VirtualBackend>(usbpanel::systemClock());
    usbpanel::link::VirtualDevice& panel = backend->addPanel(usbpanel::link::VirtualLinkSpeed::high);
    monitor = std::make_unique<usbpanel::VirtualPanelWindow>(panel);
    Form1 = std::make_unique<usbpanel::TForm1>(toolState, *backend, dialogs);
    Form1->show();
    monitor->show();
    placeBeside(*monitor, *Form1);
  });
}
