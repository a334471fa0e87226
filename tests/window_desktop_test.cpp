// SPDX-License-Identifier: MIT
// What a desktop user meets around the window's own work: what a screen reader is told, the words of
// a picture that cannot be opened, the busy cursor and the dialog's folder, the icon, the tooltip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include <QAccessible>
#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>

#include "app/Unit1.h"
#include "app/application.h"
#include "app/language.h"
#include "app/link_indicator.h"
#include "app/notice_box.h"
#include "app/up_down.h"
#include "app/virtual_panel_window.h"
#include "link/virtual/virtual_backend.h"
#include "support/test_pictures.h"
#include "window_test_support.h"

namespace usbpanel {
namespace {

using testing::AnsweringDialogs;
using testing::ExceptionBoxes;
using testing::FastClock;
using testing::waitUntil;

// Runs each test once per language. The translations are installed in the constructor, before
// `makeForm` builds the window, so the window is created in the language under test. `clock` is
// declared ahead of the backend that is built on it, and `form` comes last because it refers to
// the other members.
class Desktop : public ::testing::TestWithParam<Language> {
 protected:
  Desktop() : backend(clock), translations(testing::application(), GetParam()) {}
  ~Desktop() override {
    // The window goes first, while the backend, state and dialogs it refers to still exist. The
    // panel's observer is removed after that and before the backend is destroyed with its panel.
    // Tests that don't set `panel` have to remove the observer themselves.
    form.reset();
    if (panel != nullptr) panel->panel().setObserver(nullptr);
  }
  // Keeps the window's construction out of the fixture, so a test can add a panel first or choose
  // between the scripted dialogs and the real ones.
  void makeForm(Dialogs& answering) { form = std::make_unique<TForm1>(state, backend, answering, clock); }
  bool english() const { return GetParam() == Language::english; }

  FastClock clock;
  link::VirtualBackend backend;
  link::VirtualDevice* panel = nullptr;
  ToolState state;
  AnsweringDialogs dialogs;
  Translations translations;
  testing::TempDir files;
  std::unique_ptr<TForm1> form;
};

// Asks for the text the way a screen reader does. A widget without an interface yields an empty
// string, which the callers' checks report as a missing name. The interface belongs to Qt's cache
// and must not be deleted here.
QString accessible(QWidget* widget, QAccessible::Text kind) {
  QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
  return interface != nullptr ? interface->text(kind) : QString();
}

bool hasChinese(const QString& text) {
  // The Chinese characters and their full-width punctuation lie from U+3000 upwards, for example 亮
  // at U+4EAE, while Latin letters and signs such as the ellipsis at U+2026 lie below. One such
  // character is enough.
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; });
}

TEST_P(Desktop, EveryControlTheKeyboardReachesHasItsOwnNameAndADescriptionInTheWindowsLanguage) {
  makeForm(dialogs);
  std::map<QString, std::string> names;
  std::set<std::string> reached;
  for (QWidget* control : form->findChildren<QWidget*>()) {
    // Tests the bit and not equality, since strong and wheel focus include Tab focus.
    if (!(control->focusPolicy() & Qt::TabFocus)) continue;
    reached.insert(control->objectName().toStdString());
    const std::string which = control->objectName().toStdString();
    const QString name = accessible(control, QAccessible::Name);
    EXPECT_FALSE(name.isEmpty()) << which;
    EXPECT_FALSE(accessible(control, QAccessible::Description).isEmpty()) << which;
    // `emplace` leaves an existing entry alone, so on a duplicate `at` points to the control that
    // had the name first and the message can give both.
    const auto [at, fresh] = names.emplace(name, which);
    EXPECT_TRUE(fresh) << which << " has the name of " << at->second << ": " << name.toStdString();
    // In English neither the name nor the description may hold Chinese. In the Chinese window only
    // the name is tested for it, with RGB and BGR excepted because they read the same in both
    // languages; the description merely has to be there.
    if (english()) {
      EXPECT_FALSE(hasChinese(name + accessible(control, QAccessible::Description))) << which;
    } else if (name != QLatin1String("RGB") && name != QLatin1String("BGR")) {
      EXPECT_TRUE(hasChinese(name)) << which << ": " << name.toStdString();
    }
  }
  // The lamp among them: Tab reaches it, and a screen reader reads it.
  EXPECT_TRUE(form->Image2->focusPolicy() & Qt::TabFocus);
  // Compares the whole set, so a control that gains or loses its Tab focus fails here until the
  // list is brought up to date.
  EXPECT_EQ(reached, (std::set<std::string>{"Button1", "CheckBox2", "RadioButton1", "RadioButton2", "CheckBox1",
                                             "Button2", "Edit6", "Edit3", "Edit4", "Edit5", "UpDown3", "UpDown4",
                                             "UpDown5", "Button3", "Edit1", "Edit2", "UpDown1", "UpDown2", "Image2"}));
  // The three arrow pairs of 显示控制 and the two download buttons, told apart.
  EXPECT_EQ(accessible(form->UpDown3, QAccessible::Name).toStdString(), english() ? "Step brightness" : "调节亮度");
  EXPECT_EQ(accessible(form->UpDown5, QAccessible::Name).toStdString(), english() ? "Step saturation" : "调节饱和度");
  EXPECT_EQ(accessible(form->Button3, QAccessible::Name).toStdString(), english() ? "Download to LCD" : "下载到LCD");
}

TEST_P(Desktop, TheArrowPairsValueIsTheSettingTheyStepAndTheLampsIsTheLink) {
  // Stored in the fixture's member so that the destructor removes the observer.
  panel = &backend.addPanel();
  makeForm(dialogs);
  // Takes for granted that the widget has an interface with a value; a control without one would
  // crash the test instead of failing it.
  const auto value = [](QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->valueInterface()->currentValue().toInt();
  };
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form->UpDown3)->role(), QAccessible::SpinBox);
  EXPECT_EQ(value(form->UpDown3), 0);
  const std::string down = english() ? "not linked" : "未连接";
  const std::string up = english() ? "linked" : "已连接";
  EXPECT_EQ(accessible(form->Image2, QAccessible::Value).toStdString(), down);

  // Calls the timer's handler directly, so the link comes up without waiting for the timer to
  // fire.
  form->Timer1Timer();
  EXPECT_EQ(accessible(form->Image2, QAccessible::Value).toStdString(), up);
  EXPECT_EQ(accessible(form->Image2, QAccessible::Description), form->Image2->toolTip());
  // Two steps on one pair, one on the next and none on the third give the values 2, 1 and 0, so a
  // pair that reported its neighbour's setting would be noticed.
  form->UpDown4Click(Arrow::up);
  form->UpDown4Click(Arrow::up);
  form->UpDown5Click(Arrow::up);
  EXPECT_EQ(value(form->UpDown4), 2);
  EXPECT_EQ(value(form->UpDown5), 1);
  EXPECT_EQ(value(form->UpDown3), 0);
  // A screen reader's "increase" is a press of the up arrow.
  QAccessible::queryAccessibleInterface(form->UpDown3)->actionInterface()->doAction(
      QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(value(form->UpDown3), 1);
  // The action must change the setting itself, not just the number that is read out.
  EXPECT_EQ(state.settings.brightness, 1);

  panel->unplug();
  // The loss of the panel reaches the lamp with a delay, hence the polling. The tooltip is
  // compared again afterwards because it has to change along with the description.
  ASSERT_TRUE(waitUntil([&] { return accessible(form->Image2, QAccessible::Value).toStdString() == down; }));
  EXPECT_EQ(accessible(form->Image2, QAccessible::Description), form->Image2->toolTip());
}

TEST_P(Desktop, APictureThatCannotBeOpenedIsToldInTheWindowsLanguageWithItsFile) {
  makeForm(dialogs);
  const std::filesystem::path notJpeg = files.path("photo.jpg");
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // window reads them. The text begins with "no", which is the 0x6e 0x6f quoted in the expected
  // English message.
  std::ofstream(notJpeg) << "not a picture at all";
  const std::filesystem::path empty = files.path("empty.JPG");
  // Creates the file with nothing in it. The braces matter: with parentheses this would declare a
  // variable named `empty`.
  std::ofstream{empty};
  const std::filesystem::path shortBmp = files.path("short.bmp");
  std::ofstream(shortBmp) << "BM";
  const std::filesystem::path folder = files.path("folder.jpg");
  std::filesystem::create_directory(folder);
  const std::filesystem::path missing = files.path("missing.bmp");
  // A null `english` marks the cases whose English message contains the file's path and so can't
  // be a constant; it is put together in the loop.
  const struct {
    std::filesystem::path file;
    const char* chinese;  // the first line in the Chinese window
    const char* english;  // the core's own text, today's English message
  } cases[] = {
      {notJpeg, "JPEG error #53: 这不是 JPEG 文件", "JPEG error #53: Not a JPEG file: starts with 0x6e 0x6f"},
      {empty, "JPEG error #42: 文件是空的", "JPEG error #42: Empty input file"},
      {shortBmp, "BMP 文件不完整, 比文件头所说的短", "BMP file is truncated: its header is incomplete"},
      {folder, "无法打开图片文件: 这是一个文件夹", nullptr},
      {missing, "无法打开图片文件: 文件不存在", nullptr},
  };
  for (const auto& c : cases) {
    // A new collector per case, so exactly one message is expected for each file.
    ExceptionBoxes boxes;
    dialogs.answer = [&] { return std::optional<std::string>(c.file.string()); };
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(boxes.messages.size(), 1u) << c.file;
    // For the folder this gives "Cannot open picture file '<path>': Is a directory", and the line
    // with the file is appended below. The path thus appears twice in English but once in Chinese,
    // where the first line doesn't mention it.
    const std::string today =
        c.english != nullptr ? c.english : "Cannot open picture file '" + c.file.string() + "': " +
                                               (c.file == folder ? "Is a directory" : "No such file or directory");
    const std::string expected = english() ? today + "\nFile: " + c.file.string()
                                           : std::string(c.chinese) + "\n文件: " + c.file.string();
    EXPECT_EQ(boxes.messages.front(), expected);
  }
}

// Opens pictures through real file dialogs and takes a snapshot in the middle of the open, at the
// moment the text of `Edit1` changes. The cursor, the dialog and the paints can be judged only
// there, because by the time `Button1Click` returns the busy cursor has been removed again.
TEST_P(Desktop, WhileAPictureIsReadTheCursorIsBusyAndTheDialogsPlaceIsPaintedOver) {
  QtDialogs real;
  makeForm(real);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  std::filesystem::create_directory(files.path("first"));
  std::filesystem::create_directory(files.path("second"));
  const std::string first = files.path("first/a.bmp").string();
  const std::string second = files.path("second/b.bmp").string();
  testing::writeBmp(first, testing::patternBitmap(20, 10));
  testing::writeBmp(second, testing::patternBitmap(30, 10));

  // Counts the window's paints; the open's first sign of life is its placement text.
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      // Lets the event through; the filter just counts.
      return false;
    }
  } paints;
  form->installEventFilter(&paints);
  int paintsWhenClosed = 0;
  // This and the two flags below start at the values that fail the checks, so the test can't pass
  // if the text never changes during the open.
  std::optional<Qt::CursorShape> cursorWhileOpening;
  bool dialogShownWhileOpening = true;
  bool paintedWhileOpening = false;
  QObject::connect(form->Edit1, &QLineEdit::textChanged, form.get(), [&] {
    cursorWhileOpening = QGuiApplication::overrideCursor() != nullptr
                             ? std::optional(QGuiApplication::overrideCursor()->shape())
                             : std::nullopt;
    dialogShownWhileOpening = QApplication::activeModalWidget() != nullptr;
    paintedWhileOpening = paints.count > paintsWhenClosed;
  });
  std::vector<QString> startedIn;
  // Has to be called before `Button1Click`, which blocks while the dialog is up. The zero timer
  // fires inside the dialog's own event loop and answers it from there. `file` is captured by
  // value because the callback runs after this function has returned.
  const auto answerWith = [&](const std::string& file) {
    QTimer::singleShot(0, form.get(), [&, file] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      startedIn.push_back(dialog->directory().absolutePath());
      dialog->selectFile(QString::fromStdString(file));
      // Remembers the count at the moment the dialog is accepted, so that only paints after its
      // closing count as repainting the place it covered.
      paintsWhenClosed = paints.count;
      // Invoked by name because `QFileDialog::accept` is protected.
      QMetaObject::invokeMethod(dialog, "accept");
    });
  };

  // So that the open's "X:0" is a change of text.
  form->UpDown1Click(Arrow::up);
  // Each answer is queued ahead of the click it belongs to. The second dialog must start in the
  // folder of the first picture and the third in that of the second; where the first one starts is
  // not checked.
  answerWith(first);
  form->Button1Click();
  EXPECT_EQ(cursorWhileOpening, std::optional(Qt::WaitCursor));
  EXPECT_FALSE(dialogShownWhileOpening);
  EXPECT_TRUE(paintedWhileOpening) << "the window is not painted again where the dialog was";
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor stays after the open";

  // The next dialog of the run starts where the last picture came from, also one dropped or named.
  answerWith(second);
  form->Button1Click();
  answerWith(first);
  form->Button1Click();
  ASSERT_EQ(startedIn.size(), 3u);
  EXPECT_EQ(startedIn[1], QString::fromStdString(files.path("first").string()));
  EXPECT_EQ(startedIn[2], QString::fromStdString(files.path("second").string()));
  // The form lives on until the fixture's destructor, but `paints` is a local of this test.
  form->removeEventFilter(&paints);
}

TEST_P(Desktop, ADroppedOrNamedPictureMovesTheNextDialogToItsFolderAndAFailedOpenLeavesNoBusyCursor) {
  makeForm(dialogs);
  std::filesystem::create_directory(files.path("dropped"));
  const std::string dropped = files.path("dropped/c.bmp").string();
  testing::writeBmp(dropped, testing::patternBitmap(8, 8));
  form->Button1Click();
  // Opens the picture without a dialog. The folder noted by the next dialog must still be this
  // picture's, while the dialog before it was given no folder at all.
  form->openPictureFile(dropped);
  form->Button1Click();
  ASSERT_EQ(dialogs.folders.size(), 2u);
  EXPECT_EQ(dialogs.folders[0], QString());
  EXPECT_EQ(dialogs.folders[1], QString::fromStdString(files.path("dropped").string()));

  ExceptionBoxes boxes;
  // Two ways to fail, both of which must take the busy cursor away: a missing file ends in an
  // exception box, and the .png name in a message through the dialogs.
  dialogs.answer = [&] { return std::optional<std::string>(files.path("nothing.jpg").string()); };
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  dialogs.answer = [&] { return std::optional<std::string>(files.path("x.png").string()); };
  form->Button1Click();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_P(Desktop, TheWindowsCarryTheProgramsIconTheBuiltInOneWithoutATheme) {
  makeForm(dialogs);
  link::VirtualDevice& device = backend.addPanel();
  VirtualPanelWindow monitor(device);
  const QImage builtIn(QStringLiteral(":/usbpanel/icons/usbpanel-32.png"));
  ASSERT_FALSE(builtIn.isNull());
  // The casts give both windows the same pointer type, without which the list in braces could not
  // be looped over.
  for (const QWidget* window : {static_cast<const QWidget*>(form.get()), static_cast<const QWidget*>(&monitor)}) {
    ASSERT_FALSE(window->windowIcon().isNull());
    // Both sides are converted to one pixel format first, so the comparison is about the picture
    // and not about how each image is stored.
    EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              builtIn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  // `panel` is not set in this test, so the fixture's destructor won't do this. It happens while
  // the monitor still exists.
  device.panel().setObserver(nullptr);
}

// Qt normally shows tooltips just in the active window. Here the monitor is made active and the
// pointer moved over the other window, whose tooltip must appear all the same.
TEST_P(Desktop, TheLampsTooltipShowsWhileTheDemosMonitorIsTheActiveWindow) {
  link::VirtualDevice& device = backend.addPanel();
  makeForm(dialogs);
  VirtualPanelWindow monitor(device);
  form->show();
  monitor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
  QApplication::setActiveWindow(&monitor);
  ASSERT_TRUE(waitUntil([&] { return monitor.isActiveWindow(); }));
  ASSERT_FALSE(form->isActiveWindow());
  QTest::mouseMove(form->GroupBox6, QPoint(20, 20));
  // A second, different position makes sure the box sees the pointer move and not merely arrive.
  QTest::mouseMove(form->GroupBox6, QPoint(21, 21));
  // The tooltip appears after a delay, so it is polled for. Its text must be the lamp's although
  // the pointer is over the group box.
  EXPECT_TRUE(waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == form->Image2->toolTip(); }))
      << "tooltip: " << QToolTip::text().toStdString();
  // The tooltip is shared by the whole application and would otherwise still be up when the next
  // test begins.
  QToolTip::hideText();
  device.panel().setObserver(nullptr);
}

TEST(NoticeBox, ItsTextSelectsItsButtonCopiesTheCommandsAndLeavesItOpen) {
  const Notice notice{QStringLiteral("Do this:\nsudo a\nsudo b"), QStringLiteral("sudo a\nsudo b"),
                      QStringLiteral("the back end's words")};
  const std::unique_ptr<QMessageBox> box = makeNoticeBox(nullptr, notice);
  EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(box->detailedText(), notice.details);
  auto* copy = box->findChild<QPushButton*>(QStringLiteral("copyCommands"));
  ASSERT_NE(copy, nullptr);
  // Emptied first, so the text found after the click must come from the button.
  QGuiApplication::clipboard()->clear();
  box->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), notice.commands);
  // Lets the event loop run for a moment, so a close that was merely queued by the click would
  // have taken effect before the check.
  QTest::qWait(20);
  EXPECT_TRUE(box->isVisible()) << "the copy button closed the box";
  QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  EXPECT_FALSE(box->isVisible());
  // Without commands there is nothing to copy.
  EXPECT_EQ(makeNoticeBox(nullptr, {QStringLiteral("x"), QString(), QString()})->findChild<QPushButton*>(
                QStringLiteral("copyCommands")),
            nullptr);
}

// The generator turns the parameter into a readable suffix, so a failure shows at once which
// language it happened in.
INSTANTIATE_TEST_SUITE_P(BothLanguages, Desktop, ::testing::Values(Language::chinese, Language::english),
                         [](const auto& info) { return info.param == Language::english ? "English" : "Chinese"; });

}  // namespace
}  // namespace usbpanel
