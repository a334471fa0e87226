// SPDX-License-Identifier: MIT
#pragma once
// What the window programs take on their command line, after Qt has taken its own options:
// `--lang zh|en` and one picture to open at start.

#include <optional>
#include <string>
#include <variant>

#include <QStringList>

#include "app/language.h"

namespace usbpanel {

inline constexpr int kUsageExitCode = 2;

struct StartOptions {
  std::optional<Language> language;  // none: the locale decides
  std::optional<std::string> picture;  // the file system's spelling of the name
};

struct UsageError {
  std::string message;
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
std::variant<StartOptions, UsageError> parseStartOptions(const QStringList& arguments);

// The application's arguments; a usage error is printed on stderr and gives nothing.
std::optional<StartOptions> startOptionsOrUsage();

}  // namespace usbpanel
