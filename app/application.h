// SPDX-License-Identifier: MIT
#pragma once
// The application object: it shows an exception that an event handler did not handle in the standard
// exception box and lets the message loop go on, and it runs start-up so that an exception escaping
// it is shown the same way before the program ends.

#include <functional>

#include <QApplication>
#include <QIcon>
#include <QString>

namespace usbpanel {

// The exit code after an exception escaped start-up; a normal close exits 0.
inline constexpr int kStartUpFailedExitCode = 1;

class Application : public QApplication {
  Q_OBJECT

 public:
  // Shows the message and returns once it has been dismissed.
  using ExceptionBox = std::function<void(const QString& message)>;

  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // The standard exception box: critical icon, the application's name as title, the message.
  void showException(const QString& message);
  // From a catch block: the exception being handled, in the standard exception box.
  void showCurrentException();
  // Tests answer the box themselves; an empty box restores the standard one.
  void setExceptionBox(ExceptionBox box) { exceptionBox_ = std::move(box); }

  // Runs `startUp` (which creates and shows the windows), then the message loop. An exception that
  // escapes either is shown (an empty message unless it is usbpanel::Error) and gives
  // kStartUpFailedExitCode; otherwise the loop's own exit code.
  int run(const std::function<void()>& startUp);

 private:
  ExceptionBox exceptionBox_;
};

// The program's icon: "usbpanel" from the icon theme, else the built-in one.
QIcon programIcon();

// What a handler adapter calls from its catch block, so that the exception does not have to unwind
// through Qt's event delivery (which is not written for it) to reach notify().
void showUnhandledException();

}  // namespace usbpanel
