// SPDX-License-Identifier: MIT
// The window's languages: the choice by locale and option, Qt's own texts alongside, a picture's
// errors, and every English text fitting its control at the fixed layout.
#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "app/Unit1.h"
#include "app/language.h"
#include "app/picture_error_text.h"
#include "app/start_options.h"
#include "app/virtual_panel_window.h"
#include "common/version.h"
#include "link/virtual/virtual_backend.h"
#include "window_test_support.h"

namespace usbpanel {
namespace {

using testing::AnsweringDialogs;
using testing::FastClock;
using testing::shownText;

// The C and POSIX rows are the ones easily lost: QLocale reports them as the language C, not
// English, although it formats numbers and dates in an English manner. A process started without a
// locale therefore belongs on the Chinese side.
TEST(Language, EnglishLocalesGetEnglishEveryOtherKeepsTheChinese) {
  const struct {
    const char* locale;
    Language language;
  } cases[] = {
      {"en_US", Language::english}, {"en_GB", Language::english}, {"zh_CN", Language::chinese},
      {"zh_TW", Language::chinese}, {"de_DE", Language::chinese}, {"C", Language::chinese},
      {"POSIX", Language::chinese},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(languageForLocale(QLocale(QString::fromUtf8(c.locale))), c.language) << c.locale;
  }
}

// parseStartOptions returns a variant, and each table below covers one of its alternatives:
// options to start with, a usage error, or a text to print instead of starting.
TEST(StartOptions, LangOnePictureAndQtsOwnOptionsAnythingElseIsAUsageError) {
  // The program's name goes first, as in a real argument list, so the words under test begin at
  // index 1. They are UTF-8 because one row names a picture in Chinese.
  const auto parse = [](std::initializer_list<const char*> words) {
    QStringList arguments{QStringLiteral("usbpanel")};
    for (const char* word : words) arguments << QString::fromUtf8(word);
    return parseStartOptions(arguments, "usbpanel");
  };
  const struct {
    std::initializer_list<const char*> words;
    std::optional<Language> language;
    std::optional<std::string> picture;
  } accepted[] = {
      {{}, std::nullopt, std::nullopt},
      {{"--lang", "en"}, Language::english, std::nullopt},
      {{"--lang=zh", "photo.jpg"}, Language::chinese, "photo.jpg"},
      {{"照片.JPG", "--lang", "en"}, Language::english, "照片.JPG"},
      {{"--", "-odd.bmp"}, std::nullopt, "-odd.bmp"},
      // Qt's own, which the application object takes out for itself.
      {{"-platform", "offscreen", "-style", "Fusion", "photo.jpg", "-reverse"}, std::nullopt, "photo.jpg"},
  };
  for (const auto& c : accepted) {
    const auto parsed = parse(c.words);
    ASSERT_TRUE(std::holds_alternative<StartOptions>(parsed)) << *c.words.begin();
    // The assertion above has to come first: std::get throws when the variant holds another
    // alternative, which would hide the row that failed.
    EXPECT_EQ(std::get<StartOptions>(parsed).language, c.language);
    EXPECT_EQ(std::get<StartOptions>(parsed).picture, c.picture);
  }
  // The messages are compared whole. A missing value is reported like a wrong one, with nothing
  // between the quotes, and with two pictures it is the second, 'b.jpg', that gets named.
  const struct {
    std::initializer_list<const char*> words;
    const char* message;
  } refused[] = {
      {{"--lang", "fr"}, "--lang takes zh or en, not 'fr'"},
      {{"--lang"}, "--lang takes zh or en, not ''"},
      {{"--colour"}, "unknown option '--colour'"},
      {{"-x", "a.jpg"}, "unknown option '-x'"},
      {{"a.jpg", "b.jpg"}, "one picture at most, not also 'b.jpg'"},
  };
  for (const auto& c : refused) {
    const auto parsed = parse(c.words);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << c.message;
    EXPECT_EQ(std::get<UsageError>(parsed).message, c.message);
  }
  // An answer wins over a picture on the same line, as the row with -h and a.jpg shows. The parts
  // are searched for as substrings, so the help may be reworded around them, while the version row
  // also demands the line's closing newline.
  const struct {
    std::initializer_list<const char*> words;
    std::vector<std::string> said;
  } answered[] = {
      {{"--help"}, {"Usage: usbpanel [options] [PICTURE]", "--lang <zh|en>", "--version", "PICTURE"}},
      {{"-h", "a.jpg"}, {"Usage: usbpanel [options] [PICTURE]"}},
      {{"--version"}, {std::string("usbpanel ") + std::string(kVersion) + "\n"}},
  };
  for (const auto& c : answered) {
    const auto parsed = parse(c.words);
    ASSERT_TRUE(std::holds_alternative<Answer>(parsed)) << *c.words.begin();
    for (const std::string& part : c.said) {
      EXPECT_NE(std::get<Answer>(parsed).text.find(part), std::string::npos) << std::get<Answer>(parsed).text;
    }
  }
}

// Runs every test below once per language, with a fresh backend, state and window each time.
class InLanguage : public ::testing::TestWithParam<Language> {
 protected:
  // The window is created in the body, after all members are initialised, so the translations are
  // already in place while it sets up its texts.
  InLanguage() : backend(clock), translations(testing::application(), GetParam()) {
    form = std::make_unique<TForm1>(state, backend, dialogs, clock);
  }
  // The window was given the state, backend, dialogs and clock by the members below, so it has to
  // go before them. The reset keeps that true even if the members are reordered.
  ~InLanguage() override { form.reset(); }

  // Members are initialised in the order declared here, whatever the constructor's list says: the
  // clock must stay above the backend that is built from it.
  FastClock clock;
  link::VirtualBackend backend;
  ToolState state;
  AnsweringDialogs dialogs;
  Translations translations;
  std::unique_ptr<TForm1> form;
};

// Works on UTF-16 code units from U+3000 up, which takes in ideographs (打 is U+6253), CJK
// punctuation and full-width forms such as the colon U+FF1A. Accented Latin letters and ordinary
// dashes lie below it and do not count.
bool hasChinese(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; });
}

TEST_P(InLanguage, TheControlsSpeakItAndQtsOwnTextsToo) {
  const bool english = GetParam() == Language::english;
  const struct {
    const char* name;
    const char* chinese;
    const char* english;
  } texts[] = {
      {"GroupBox1", "打开文件", "Open file"},       {"Button1", "打开图形", "Open picture"},
      {"CheckBox2", "小图拉伸", "Stretch"},         {"GroupBox2", "颜色选项", "Colours"},
      {"CheckBox1", "反色", "Inv."},                {"GroupBox3", "下载到DF", "Download to DF"},
      {"Button2", "下载", "Download"},              {"GroupBox4", "显示控制", "Display"},
      {"Edit3", "亮  度:", "Brightness:"},          {"Edit4", "对比度:", "Contrast:"},
      {"Edit5", "饱和度:", "Saturation:"},          {"GroupBox5", "下载到LCD", "Download to LCD"},
      {"Button3", "下载", "Download"},              {"RadioButton1", "RGB", "RGB"},
  };
  for (const auto& t : texts) {
    const auto* control = form->findChild<QWidget*>(QString::fromUtf8(t.name));
    ASSERT_NE(control, nullptr) << t.name;
    EXPECT_EQ(shownText(control).toStdString(), english ? t.english : t.chinese) << t.name;
  }
  // The table covers only the controls it names; this sweep catches a Chinese text left over in
  // any other child of the window.
  if (english) {
    for (const QWidget* control : form->findChildren<QWidget*>()) {
      EXPECT_FALSE(hasChinese(shownText(control))) << control->objectName().toStdString();
    }
  }

  // What the core writes: a setting's label with its value, the name rule's message.
  form->UpDown3Click(Arrow::up);
  // The value is appended to the label without a space, so the "Brightness:" checked in the table
  // has become "Brightness:1" after one step up.
  EXPECT_EQ(form->Edit3->text().toStdString(), english ? "Brightness:1" : "亮  度:1");
  // The ending alone decides here: the result is the name rule's message, not a complaint that the
  // file cannot be opened.
  form->openPictureFile("/nowhere/picture.png");
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{english ? "Sorry, this program only supports JPEG and BMP pictures"
                                                               : kUnsupportedFileText});

  // Qt's own: the message box's button and the file dialog's labels.
  QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("x"), QMessageBox::Ok);
  // The box is never shown; creating it with an Ok button is enough for Qt to look up the button's
  // text.
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), english ? "OK" : "确定");
  QFileDialog dialog;
  configurePictureDialog(dialog);
  const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  // The label exists only in the dialog Qt draws itself. With a native dialog there would be no
  // such child, and the assertion stops the test before the pointer is used.
  ASSERT_NE(lookIn, nullptr);
  EXPECT_EQ(lookIn->text().toStdString(), english ? "Look in:" : "查找范围：");
  // The filter's caption is the program's own text and is translated, but the patterns in the
  // brackets must stay the same in both languages.
  EXPECT_EQ(dialog.nameFilters().front().toStdString(),
            english ? "Pictures (*.jpg *.bmp)" : "图形文件 (*.jpg *.bmp)");
}

TEST_P(InLanguage, TheDemosMonitorSpeaksItToo) {
  const bool english = GetParam() == Language::english;
  link::VirtualDevice& device = backend.addPanel();
  {
    VirtualPanelWindow monitor(device);
    // The title belongs to the window itself, so the loop over its children would miss it.
    QStringList shown{monitor.windowTitle()};
    for (const QWidget* control : monitor.findChildren<QWidget*>()) {
      if (const auto* label = qobject_cast<const QLabel*>(control)) shown << label->text();
      shown << shownText(control);
    }
    // The separator keeps neighbouring texts apart, so a match cannot be pieced together from the
    // end of one and the start of the next. Labels may appear twice in the list, which does no
    // harm to a search.
    const QString all = shown.join(u'|');
    for (const char* text : english ? std::vector<const char*>{"Virtual panel: brightness 0", "Brightness 0",
                                                                  "Plugged in", "Unplug", "Actual size",
                                                                  "Pixel bytes received: 0"}
                                    : std::vector<const char*>{"虚拟面板: 亮度 0", "亮度 0", "已插入", "拔出",
                                                                  "实际大小", "已收到的像素字节: 0"}) {
      EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text << " not in " << all.toStdString();
    }
    if (!english) {
      for (const char* word : {"Brightness", "Plugged", "Unplug", "Actual", "Virtual"}) {
        EXPECT_FALSE(all.contains(QString::fromUtf8(word))) << word << " in " << all.toStdString();
      }
    }
  }
  // The device belongs to the backend and outlives the monitor, which is destroyed at the end of
  // the block above. Clearing the observer afterwards ensures that no later change is reported to
  // an object that is gone.
  device.panel().setObserver(nullptr);
}

// The core's message of a picture that cannot be opened, in the window's words: the Chinese window's
// own, the English one the core's text word for word; either way the file after it.
TEST_P(InLanguage, APictureErrorIsToldInTheWindowsWordsWithItsFile) {
  const bool english = GetParam() == Language::english;
  // The non-ASCII name also checks that the path comes through the conversion to QString and back
  // unharmed.
  const std::string file = "/photos/照片.jpg";
  const std::string cannotOpen = "Cannot open picture file '" + file + "': ";
  // There is no English column because the message itself is the expected text. In Chinese a known
  // reason is translated and figures such as 90000 x 80000 are carried over; an unknown reason
  // ("Too many open files") is dropped, and an unknown message falls back to the same general
  // sentence.
  const struct {
    std::string message;
    const char* chinese;
  } cases[] = {
      {cannotOpen + "No such file or directory", "无法打开图片文件: 文件不存在"},
      {cannotOpen + "Permission denied", "无法打开图片文件: 没有读取它的权限"},
      {cannotOpen + "Is a directory", "无法打开图片文件: 这是一个文件夹"},
      {cannotOpen + "it is not a regular file", "无法打开图片文件: 它不是普通文件"},
      {cannotOpen + "it is larger than 256 MiB", "无法打开图片文件: 文件大于 256 MiB"},
      {cannotOpen + "Too many open files", "无法打开图片文件"},
      {"Cannot read picture file '" + file + "': Input/output error", "无法读取图片文件"},
      {"The JPEG picture is 90000 x 80000 pixels: even decoded at 1/8 size it has more than 50000000 pixels",
       "JPEG 图片有 90000 x 80000 像素, 即使按 1/8 大小解码也超过 50000000 像素"},
      {"JPEG error #999: Bogus message code 999", "JPEG error #999: 文件中的 JPEG 数据已损坏"},
      {"Not a BMP file: it does not start with \"BM\"", "这不是 BMP 文件: 它不以 \"BM\" 开头"},
      {"BMP file is truncated: its pixel data is shorter than its header says", "BMP 文件不完整, 比文件头所说的短"},
      {"Unsupported BMP compression 4 (JPEG inside BMP): save the picture as an uncompressed BMP or as a JPEG file",
       "不支持的 BMP 压缩方式 4: 请把图片另存为不压缩的 BMP 或 JPEG 文件"},
      {"Unsupported BMP bit depth 3 (1, 2, 4, 8, 16, 24 and 32 bits per pixel can be read)",
       "不支持每像素 3 位的 BMP (可读 1, 2, 4, 8, 16, 24 和 32 位)"},
      {"Unsupported BMP header size 66: the file is damaged or uses a bitmap variant this program cannot read",
       "不支持的 BMP 文件头大小 66: 文件已损坏或是本程序不能读的变体"},
      {"BMP header is damaged: its height is 0", "BMP 文件头已损坏"},
      {"BMP picture too large (70000 x 60000 pixels): pictures of up to 50000000 pixels can be opened; scale it down "
       "first",
       "BMP 图片太大 (70000 x 60000 像素): 最多可打开 50000000 像素的图片, 请先缩小"},
      {"Something this window has no words for", "无法打开图片文件"},
  };
  for (const auto& c : cases) {
    // For the 256 MiB row the Chinese window expects "无法打开图片文件: 文件大于 256 MiB", a line break, then
    // "文件: /photos/照片.jpg". The path inside the core's message is left out there, while the
    // English text keeps it and so names the file twice.
    const std::string expected =
        english ? c.message + "\nFile: " + file : std::string(c.chinese) + "\n文件: " + file;
    EXPECT_EQ(pictureErrorText(c.message, file).toStdString(), expected);
  }
}

// The room a control's text needs, by the style's own measure, against the room it has.
struct Room {
  // Both are widths in pixels, and an exact fit is allowed.
  int needed;
  int has;
};

// Only a line edit is measured with the text passed in. The other controls measure the text they
// already carry, so a longer trial text would have no effect on them.
Room roomFor(QWidget* control, const QString& text) {
  const QFontMetrics metrics = control->fontMetrics();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    // The frame on each side, and the two pixels QLineEdit keeps between frame and text.
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    // With a frame of 1 pixel, for example, an edit 60 wide leaves 60 - 2 - 4 = 54 for its text.
    return {metrics.horizontalAdvance(text), edit->width() - 2 * frame - 2 * 2};
  }
  // QGroupBox measures its title in minimumSizeHint; its sizeHint is the plain widget's and takes
  // no account of the title.
  if (auto* box = qobject_cast<QGroupBox*>(control)) return {box->minimumSizeHint().width(), box->width()};
  // Buttons, check boxes and radio buttons: indicator, spacing, text and margins.
  return {control->sizeHint().width(), control->width()};
}

TEST_P(InLanguage, EveryTextFitsItsControlWithTheWindowsFont) {
  for (QWidget* control : form->findChildren<QWidget*>()) {
    QString text = shownText(control);
    if (text.isEmpty()) continue;
    // The setting boxes also show the widest value after the label; the placement boxes theirs.
    if (control == form->Edit3 || control == form->Edit4 || control == form->Edit5) text += QStringLiteral("255");
    // These boxes get a whole replacement text, not a suffix as above: 799 and 479 are the last
    // column and row of an 800 x 480 picture area.
    if (control == form->Edit1) text = QStringLiteral("X:799");
    if (control == form->Edit2) text = QStringLiteral("Y:479");
    const Room room = roomFor(control, text);
    EXPECT_LE(room.needed, room.has) << control->objectName().toStdString() << " \"" << text.toStdString() << "\"";
    // The measurement uses each control's own font, so a control that strayed from the window's
    // font could fit by accident; this check rules that out.
    EXPECT_EQ(control->font(), form->font()) << control->objectName().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, InLanguage, ::testing::Values(Language::chinese, Language::english),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           // The names replace the default suffixes 0 and 1 in the test names.
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // each name must be unique.
                           return info.param == Language::english ? "English" : "Chinese";
                         });

}  // namespace
}  // namespace usbpanel
