// SPDX-License-Identifier: MIT
#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "common/error.h"

namespace usbpanel {

namespace {

// Where qt_add_translations puts the window's own .qm files.
constexpr const char* kWindowTranslations = ":/i18n";

}  // namespace

Language languageForLocale(const QLocale& locale) {
  // The UI languages follow LANGUAGE and LC_MESSAGES as well as LANG; the first one decides.
  const QStringList languages = locale.uiLanguages();
  if (!languages.isEmpty() && languages.front().startsWith(QLatin1String("en"))) return Language::english;
  return Language::chinese;
}

Translations::Translations(QCoreApplication& application, std::optional<Language> choice)
    : language_(choice.value_or(languageForLocale(QLocale::system()))) {
  const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (language_ == Language::english) {
    auto window = std::make_unique<QTranslator>();
    if (!window->load(QStringLiteral("usbpanel_en"), QString::fromUtf8(kWindowTranslations))) {
      throw Error("The window's English texts are missing from the program.");
    }
    window_ = std::move(window);
    application.installTranslator(window_.get());
  }
  // Qt's own texts are a help, not a need: without qt6-translations-l10n they stay English.
  auto qt = std::make_unique<QTranslator>();
  const QString qtName = language_ == Language::english ? QStringLiteral("qtbase_en") : QStringLiteral("qtbase_zh_CN");
  if (qt->load(qtName, qtTranslations)) {
    qt_ = std::move(qt);
    application.installTranslator(qt_.get());
  }
}

Translations::~Translations() {
  if (window_) QCoreApplication::removeTranslator(window_.get());
  if (qt_) QCoreApplication::removeTranslator(qt_.get());
}

}  // namespace usbpanel
