// SPDX-License-Identifier: MIT
#include "app/start_options.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace usbpanel {

namespace {

std::optional<Language> languageNamed(const QString& name) {
  if (name == QLatin1String("zh")) return Language::chinese;
  if (name == QLatin1String("en")) return Language::english;
  return std::nullopt;
}

}  // namespace

std::variant<StartOptions, UsageError> parseStartOptions(const QStringList& arguments) {
  StartOptions options;
  bool optionsEnded = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (!optionsEnded && argument == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (argument == QLatin1String("--lang") || argument.startsWith(QLatin1String("--lang=")))) {
      QString value;
      if (argument.contains(QLatin1Char('='))) {
        value = argument.section(QLatin1Char('='), 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      }
      options.language = languageNamed(value);
      if (!options.language) return UsageError{"--lang takes zh or en, not '" + value.toStdString() + "'"};
      continue;
    }
    if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
      return UsageError{"unknown option '" + argument.toStdString() + "'"};
    }
    if (options.picture) return UsageError{"one picture at most, not also '" + argument.toStdString() + "'"};
    options.picture = QFile::encodeName(argument).toStdString();
  }
  return options;
}

std::optional<StartOptions> startOptionsOrUsage() {
  const QStringList arguments = QCoreApplication::arguments();
  auto parsed = parseStartOptions(arguments);
  if (auto* options = std::get_if<StartOptions>(&parsed)) return *options;
  const std::string program = QFileInfo(arguments.value(0)).fileName().toStdString();
  std::fprintf(stderr, "%s: %s\nusage: %s [--lang zh|en] [PICTURE]\n", program.c_str(),
               std::get<UsageError>(parsed).message.c_str(), program.c_str());
  return std::nullopt;
}

}  // namespace usbpanel
