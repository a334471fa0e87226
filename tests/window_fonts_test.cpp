// SPDX-License-Identifier: MIT
// The Chinese window on a machine whose only fonts are DejaVu and the CJK font the package depends on:
// every character of every text it can show has a glyph, for each alternative of the dependency.
// The font configuration is read once per process, so each alternative runs in a child of this program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QAccessible>
#include <QFile>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QTextLayout>
#include <QXmlStreamReader>

#include "app/Unit1.h"
#include "app/application.h"
#include "app/language.h"
#include "app/virtual_panel_window.h"
#include "app/window_look.h"
#include "link/virtual/virtual_backend.h"
#include "support/test_pictures.h"
#include "window_test_support.h"

namespace usbpanel {
namespace {

constexpr const char* kChildVariable = "USBPANEL_FONTS_CHILD";
// Where the child saves the window as it looks, when set (docs/ keeps one).
constexpr const char* kScreenshotVariable = "USBPANEL_FONTS_SCREENSHOT";

std::string output(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

bool installed(const std::string& package) {
  return output("dpkg-query -W -f='${Status}' " + package + " 2>/dev/null").find("ok installed") != std::string::npos;
}

std::vector<std::string> fontFilesOf(const std::string& package) {
  std::vector<std::string> files;
  std::istringstream listed(output("dpkg -L " + package + " 2>/dev/null"));
  for (std::string line; std::getline(listed, line);) {
    for (const char* end : {".ttf", ".ttc", ".otf"}) {
      if (line.ends_with(end) && std::filesystem::is_regular_file(line)) files.push_back(line);
    }
  }
  return files;
}

// A configuration whose one folder links exactly these files: nothing else the machine has is seen.
std::string writeFontConfig(const std::filesystem::path& dir, const std::vector<std::string>& files) {
  std::filesystem::create_directories(dir / "fonts");
  for (const std::string& file : files) {
    if (std::filesystem::exists(dir / "fonts" / std::filesystem::path(file).filename())) continue;
    std::filesystem::create_symlink(file, dir / "fonts" / std::filesystem::path(file).filename());
  }
  const std::filesystem::path config = dir / "fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                        << "  <dir>" << (dir / "fonts").string() << "</dir>\n"
                        << "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n</fontconfig>\n";
  return config.string();
}

std::vector<std::string> packagesNamed(const char* list) {
  std::vector<std::string> names;
  std::istringstream words(list);
  for (std::string word; std::getline(words, word, ',');) names.push_back(word);
  return names;
}

TEST(CjkFontDependency, EachAlternativeAloneHasAGlyphForEveryCharacterOfTheChineseWindow) {
  const std::vector<std::string> alternatives = packagesNamed(USBPANEL_CJK_FONT_PACKAGES);
  ASSERT_FALSE(alternatives.empty()) << "the package depends on no CJK font";
  const std::vector<std::string> base = fontFilesOf("fonts-dejavu-core");
  ASSERT_FALSE(base.empty()) << "fonts-dejavu-core is not installed";
  int tried = 0;
  for (const std::string& package : alternatives) {
    if (!installed(package)) continue;
    ++tried;
    testing::TempDir dir;
    std::vector<std::string> files = base;
    for (const std::string& file : fontFilesOf(package)) files.push_back(file);
    const std::string config = writeFontConfig(dir.path("fc"), files);
    const std::string said = dir.path("said.txt").string();
    const std::string command = "env " + std::string(kChildVariable) + "=1 FONTCONFIG_FILE=" + config +
                                " QT_QPA_PLATFORM=offscreen /proc/" + std::to_string(::getpid()) +
                                "/exe >" + said + " 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(said);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << package << " alone:\n" << text;
  }
  EXPECT_GT(tried, 0) << "none of the font packages the package depends on is installed (scripts/setup)";
}

// Every text of the translation file: what any window, box or tooltip of the program can show.
std::vector<QString> translatableTexts() {
  QFile file(QString::fromUtf8(USBPANEL_TRANSLATIONS));
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::vector<QString> texts;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("source")) {
      texts.push_back(xml.readElementText());
    }
  }
  return texts;
}

// What a widget and its children show or say to a screen reader.
void collectShown(const QWidget& top, std::vector<std::pair<QString, QFont>>& shown) {
  std::vector<const QWidget*> widgets{&top};
  for (const QWidget* child : top.findChildren<QWidget*>()) widgets.push_back(child);
  for (const QWidget* widget : widgets) {
    for (const QString& text : {testing::shownText(widget), widget->toolTip(), widget->windowTitle()}) {
      shown.emplace_back(text, widget->font());
    }
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget))) {
      for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
        shown.emplace_back(accessible->text(kind), widget->font());
      }
    }
  }
}

// Laid out as the window lays out text, fallback fonts included: glyph 0 is the box of a missing glyph.
bool drawnWithAGlyph(char32_t character, const QFont& font) {
  QTextLayout layout(QString::fromUcs4(&character, 1), font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  if (runs.isEmpty()) return false;
  for (const QGlyphRun& run : runs) {
    for (const quint32 glyph : run.glyphIndexes()) {
      if (glyph == 0) return false;
    }
  }
  return true;
}

// In the child: the Chinese window and monitor under the configuration given; says each missing glyph.
int checkGlyphs(int argc, char** argv) {
  Application application(argc, argv);
  applyWindowStyle(application);
  Translations chinese(application, Language::chinese);
  testing::FastClock clock;
  link::VirtualBackend backend(clock);
  link::VirtualDevice& panel = backend.addPanel();
  ToolState state;
  testing::AnsweringDialogs dialogs;
  VirtualPanelWindow monitor(panel);
  auto form = std::make_unique<TForm1>(state, backend, dialogs, clock);

  std::vector<std::pair<QString, QFont>> shown;
  const std::vector<QString> sources = translatableTexts();
  if (sources.empty()) {
    std::printf("no texts read from %s\n", USBPANEL_TRANSLATIONS);
    return 1;
  }
  for (const QString& text : sources) {
    shown.emplace_back(text, windowFont());
    shown.emplace_back(text, QApplication::font());
  }
  collectShown(*form, shown);
  collectShown(monitor, shown);

  std::set<std::pair<char32_t, QFont>> characters;
  for (const auto& [text, font] : shown) {
    for (const char32_t character : text.toUcs4()) {
      if (character > 0x20) characters.emplace(character, font);
    }
  }
  std::set<std::pair<char32_t, QString>> missing;
  for (const auto& [character, font] : characters) {
    if (!QFontMetrics(font).inFontUcs4(character) || !drawnWithAGlyph(character, font)) {
      missing.emplace(character, font.family());
    }
  }
  for (const auto& [character, family] : missing) {
    std::printf("no glyph for U+%04X in %s\n", static_cast<unsigned>(character), family.toUtf8().constData());
  }
  if (const char* screenshot = std::getenv(kScreenshotVariable)) form->grab().save(QString::fromUtf8(screenshot));
  return missing.empty() ? 0 : 1;
}

}  // namespace
}  // namespace usbpanel

int main(int argc, char** argv) {
  if (std::getenv(usbpanel::kChildVariable) != nullptr) return usbpanel::checkGlyphs(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
