// SPDX-License-Identifier: MIT
#pragma once
// The window's language: its Chinese texts, or their English translation, with Qt's own texts (file
// dialog, message-box buttons) in the same language.

#include <memory>
#include <optional>

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace usbpanel {

enum class Language { chinese, english };

// English locales get English; every other one, C and POSIX included, keeps the Chinese.
Language languageForLocale(const QLocale& locale);

// Installs the translators for the language chosen (by `choice`, else by the system's locale) on
// the application, for as long as it lives.
class Translations {
 public:
  Translations(QCoreApplication& application, std::optional<Language> choice);
  ~Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;

  Language language() const { return language_; }

 private:
  Language language_;
  std::unique_ptr<QTranslator> window_;
  std::unique_ptr<QTranslator> qt_;
};

}  // namespace usbpanel
