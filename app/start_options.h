// SPDX-License-Identifier: MIT
#pragma once
// What the window programs take on their command line: `--lang zh|en`, one picture to open at start,
// `--help` and `--version`, beside the options every Qt program takes. Read before the toolkit
// starts, so that a usage error, the help and the version need no display.

#include <optional>
#include <string>
#include <string_view>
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

// The help or the version: printed on stdout, and the program ends with 0.
struct Answer {
  std::string text;
};

using ParsedStart = std::variant<StartOptions, UsageError, Answer>;

// `arguments` as the program got them, its name first; `program` names it in the help and version.
ParsedStart parseStartOptions(const QStringList& arguments, std::string_view program);

// The options, or the exit code after a usage error (on stderr) or an answer (on stdout).
std::variant<StartOptions, int> startOptionsOrExit(int argc, char** argv, std::string_view program);

}  // namespace usbpanel
