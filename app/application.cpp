// SPDX-License-Identifier: MIT
#include "app/application.h"

#include <exception>

#include <QMessageBox>

#include "app/display_guard.h"
#include "common/error.h"

namespace usbpanel {

Application::Application(int& argc, char** argv)
    : QApplication(DisplayGuard::enter(argc, argc > 0 ? argv[0] : nullptr), argv) {
  DisplayGuard::leave();
  // Every window and box of the program: the themed icon, else the one built in. On Wayland the
  // compositor finds the icon and the name through the menu entry of this id.
  setWindowIcon(programIcon());
  setDesktopFileName(QStringLiteral(USBPANEL_APP_ID));
}

QIcon programIcon() {
  QIcon builtIn;
  for (const int size : {32, 64, 128}) {
    builtIn.addFile(QStringLiteral(":/usbpanel/icons/usbpanel-%1.png").arg(size), QSize(size, size));
  }
  return QIcon::fromTheme(QStringLiteral("usbpanel"), builtIn);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  // Qt cannot carry an exception through its event loop; the handler's event ends here instead.
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    showCurrentException();
  }
  return false;
}

void Application::showCurrentException() {
  try {
    throw;
  } catch (const std::exception& error) {
    showException(QString::fromUtf8(error.what()));
  } catch (...) {
    showException(QString());
  }
}

void Application::showException(const QString& message) {
  if (exceptionBox_) {
    exceptionBox_(message);
    return;
  }
  QMessageBox::critical(activeWindow(), applicationName(), message);
}

int Application::run(const std::function<void()>& startUp) {
  try {
    startUp();
    return exec();
  } catch (const Error& error) {
    showException(QString::fromUtf8(error.what()));
  } catch (...) {
    // Only the program's own errors carry a message meant for the operator.
    showException(QString());
  }
  return kStartUpFailedExitCode;
}

void showUnhandledException() {
  if (auto* application = qobject_cast<Application*>(QCoreApplication::instance())) {
    application->showCurrentException();
    return;
  }
  throw;  // not under our application object: its own handling decides
}

}  // namespace usbpanel
