// SPDX-License-Identifier: MIT
#include "app/start_options.h"

#include <cstdio>

#include <QCommandLineParser>
#include <QFile>

#include "common/version.h"

namespace usbpanel {

namespace {

// Sorts a command line into one of three results: options to start with, a usage error, or a text
// to print. parseStartOptions() decides and prints nothing; startOptionsOrExit() decodes the raw
// arguments, calls it, prints an error or answer and reduces it to an exit code. Since this runs
// before Qt has removed its own options from the arguments, those are declared to the parser too,
// merely so that they are accepted. Their values are not read here.
std::optional<Language> languageNamed(const QString& name) {
  if (name == QLatin1String("zh")) return Language::chinese;
  if (name == QLatin1String("en")) return Language::english;
  return std::nullopt;
}

// What QGuiApplication and QApplication take out of the arguments themselves, as they are made.
constexpr const char* kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                           "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                           "display", "geometry", "title", "name", "style", "stylesheet",
                                           "qmljsdebugger"};
// These take no value. A Qt option that does take one must stand in the list above, or its value
// would be read as the picture: with -style listed here, "-style fusion" would open "fusion".
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

std::string usageLine(std::string_view program) {
  return "usage: " + std::string(program) + " [--lang zh|en] [PICTURE]";
}

// The argument as it was typed, for an option the parser knows only by name.
std::string typedAs(const QStringList& arguments, const QString& name) {
  // The parser reports an unknown option without its dashes, so the arguments are searched for the
  // spelling used. "--colour=red" is found for the name "colour" and cut at the equals sign to
  // "--colour". The program's name is skipped.
  for (const QString& argument : arguments.mid(1)) {
    for (const QString& prefix : {QStringLiteral("--"), QStringLiteral("-")}) {
      if (argument == prefix + name || argument.startsWith(prefix + name + QLatin1Char('='))) {
        return argument.section(QLatin1Char('='), 0, 0).toStdString();
      }
    }
  }
  // Reached when no argument has that spelling; two dashes are then assumed.
  return "--" + name.toStdString();
}

}  // namespace

ParsedStart parseStartOptions(const QStringList& arguments, std::string_view program) {
  QCommandLineParser parser;
  // Qt's own options are single-dash words (-platform offscreen), so every option is read as one.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral("Puts a picture onto the 800 x 480 USB display panel."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
  const QCommandLineOption lang(QStringLiteral("lang"),
                                QStringLiteral("The window's language: zh (Chinese) or en (English); "
                                               "without it the locale decides."),
                                QStringLiteral("zh|en"));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(lang);
  parser.addPositionalArgument(QStringLiteral("PICTURE"), QStringLiteral("A JPEG (.jpg) or BMP (.bmp) file to open."),
                               QStringLiteral("[PICTURE]"));
  // Declared with a value name, which makes the parser take the next word as the option's value.
  // They stay out of the listed help, which mentions them in one closing line instead.
  for (const char* name : kQtValueOptions) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kQtFlagOptions) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }

  // parse() only reports failure, whereas process() would print and end the program itself. Errors
  // are dealt with before help and version, so "--help --bogus" is a usage error.
  if (!parser.parse(arguments)) {
    if (!parser.unknownOptionNames().isEmpty()) {
      return UsageError{"unknown option '" + typedAs(arguments, parser.unknownOptionNames().front()) + "'"};
    }
    // The one value the parser can find missing that the program itself asks for.
    if (parser.errorText().contains(QLatin1String("'--lang'")) || parser.errorText().contains(QLatin1String("'-lang'"))) {
      // Covers --lang as the last word, with nothing after it. "--lang=" does parse, with an empty
      // value, and gets the same message from the check further down.
      return UsageError{"--lang takes zh or en, not ''"};
    }
    return UsageError{parser.errorText().toStdString()};
  }
  if (parser.isSet(help)) {
    // The parser names the program after the application object, which does not stand yet.
    const std::string text = parser.helpText().toStdString();
    // Replaces the first line of the parser's help with one that uses the given name. The kept
    // part begins with the line break itself, so none is added here.
    return Answer{"Usage: " + std::string(program) + " [options] [PICTURE]" + text.substr(text.find('\n')) +
                  "\nQt's own options (-platform NAME, -style NAME and the others) are taken too.\n"};
  }
  // Tested after help, so help wins when both are given, and before the language is checked, so
  // "--version --lang xx" still prints the version.
  if (parser.isSet(version)) return Answer{std::string(program) + " " + std::string(kVersion) + "\n"};

  StartOptions options;
  if (parser.isSet(lang)) {
    // When --lang is repeated, the last value counts. The names are matched exactly, so "EN" is
    // refused.
    const QString value = parser.value(lang);
    options.language = languageNamed(value);
    if (!options.language) return UsageError{"--lang takes zh or en, not '" + value.toStdString() + "'"};
  }
  const QStringList pictures = parser.positionalArguments();
  // The message names the second picture, the first one too many: for "a.jpg b.jpg" it is b.jpg.
  if (pictures.size() > 1) return UsageError{"one picture at most, not also '" + pictures[1].toStdString() + "'"};
  // Undoes the decodeName() of startOptionsOrExit(), since the option holds the file system's
  // bytes and not display text.
  if (!pictures.isEmpty()) options.picture = QFile::encodeName(pictures.front()).toStdString();
  return options;
}

// The int alternative means the program should end with that code, so a caller has to test for it
// before it uses the options.
std::variant<StartOptions, int> startOptionsOrExit(int argc, char** argv, std::string_view program) {
  QStringList arguments;
  // The program's name is kept as the first element, because the parser skips that one and would
  // otherwise lose a real argument.
  for (int i = 0; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  ParsedStart parsed = parseStartOptions(arguments, program);
  if (auto* options = std::get_if<StartOptions>(&parsed)) return *options;
  if (const auto* answer = std::get_if<Answer>(&parsed)) {
    // The answer's text already ends in a line break, and fputs adds none.
    std::fputs(answer->text.c_str(), stdout);
    return 0;
  }
  // A string_view need not end in a null character, which %s relies on, so the name is copied
  // first.
  const std::string name(program);
  // Only the usage error is left at this point, so std::get cannot throw.
  std::fprintf(stderr, "%s: %s\n%s\n", name.c_str(), std::get<UsageError>(parsed).message.c_str(),
               usageLine(program).c_str());
  return kUsageExitCode;
}

}  // namespace usbpanel
