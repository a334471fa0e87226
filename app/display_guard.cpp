// SPDX-License-Identifier: MIT
#include "app/display_guard.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QString>
#include <QtGlobal>

namespace usbpanel {

namespace {

// Qt's handler is a plain function: what it needs lives here, only while a guard is entered.
struct Held {
  QtMessageHandler previous = nullptr;
  std::string program;
  struct Message {
    QtMsgType type;
    // The context's texts are Qt's own literals, alive for the whole run.
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
  };
  std::vector<Message> messages;
};
Held* held = nullptr;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string reasonFor(const std::string& qtSays) {
  if (environment("QT_QPA_PLATFORM").empty() && environment("DISPLAY").empty() &&
      environment("WAYLAND_DISPLAY").empty()) {
    return "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  std::string where;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const std::string value = environment(name);
    if (value.empty()) continue;
    if (!where.empty()) where += ' ';
    where.append(name).append("=").append(value);
  }
  return "cannot open the window on the display (" + where + "): " + qtSays;
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Qt's first word on the platform names the cause best; its fatal line only says it gives up.
    std::string qtSays = text.toStdString();
    for (const Held::Message& message : held->messages) {
      if (message.type == QtWarningMsg || message.type == QtCriticalMsg) {
        qtSays = message.text.toStdString();
        break;
      }
    }
    std::fprintf(stderr, "%s: %s\n", held->program.c_str(), reasonFor(qtSays).c_str());
    std::fflush(stderr);
    // Nothing of the half-made application may run on the way out.
    std::_Exit(kNoDisplayExitCode);
  }
  held->messages.push_back({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

int& DisplayGuard::enter(int& argc, const char* program) {
  if (held == nullptr) held = new Held;
  held->program = program != nullptr ? std::filesystem::path(program).filename().string() : "usbpanel";
  held->previous = qInstallMessageHandler(handle);
  return argc;
}

void DisplayGuard::leave() {
  if (held == nullptr) return;
  qInstallMessageHandler(held->previous);
  for (const Held::Message& message : held->messages) {
    const QMessageLogContext context(message.file, message.line, message.function, message.category);
    qt_message_output(message.type, context, message.text);
  }
  delete held;
  held = nullptr;
}

}  // namespace usbpanel
