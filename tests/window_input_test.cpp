// SPDX-License-Identifier: MIT
// The ways in that people expect: Enter on a focused button, Ctrl+O, a picture named at start or
// dropped on the picture, the dialog's filter in any letter case, and the up-downs showing focus.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "app/Unit1.h"
#include "app/canvas_view.h"
#include "app/up_down.h"
#include "link/virtual/virtual_backend.h"
#include "support/test_pictures.h"
#include "window_test_support.h"

namespace usbpanel {
namespace {

using testing::AnsweringDialogs;
using testing::FastClock;
using testing::waitUntil;

class WindowInput : public ::testing::Test {
 protected:
  WindowInput() : backend(clock), panel(backend.addPanel()) {
    form = std::make_unique<TForm1>(state, backend, dialogs, clock);
    form->show();
    form->activateWindow();
    // Shortcuts go to the active window only.
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    dialogs.answer = [this]() -> std::optional<std::string> {
      ++dialogsOpened;
      return std::nullopt;
    };
  }

  std::string bmp(const std::string& name, int width, int height) {
    const std::string path = files.path(name).string();
    testing::writeBmp(path, testing::patternBitmap(width, height));
    return path;
  }
  // The picture as the operator sees it: the colour at (x, y) of Image1, or blank.
  QColor shownAt(int x, int y) const { return form->Image1->grab().toImage().pixelColor(x, y); }
  static QColor colourOf(const Bitmap& picture, int x, int y) {
    const Rgb c = picture.pixel(x, y);
    return {c.r, c.g, c.b};
  }

  void drop(const QList<QUrl>& urls, bool* accepted = nullptr) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->Image1, &enter);
    if (accepted) *accepted = enter.isAccepted();
    if (!enter.isAccepted()) return;
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->Image1, &event);
  }

  FastClock clock;
  link::VirtualBackend backend;
  link::VirtualDevice& panel;
  ToolState state;
  AnsweringDialogs dialogs;
  int dialogsOpened = 0;
  testing::TempDir files;
  std::unique_ptr<TForm1> form;
};

TEST_F(WindowInput, EnterPressesTheFocusedButtonAndCtrlOOpensTheDialog) {
  form->Button1->setFocus();
  QTest::keyClick(form->Button1, Qt::Key_Return);
  EXPECT_EQ(dialogsOpened, 1);
  QTest::keyClick(form->Button1, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(dialogsOpened, 2);
  QTest::keyClick(form->Button1, Qt::Key_Return, Qt::ControlModifier);  // not a plain Enter
  EXPECT_EQ(dialogsOpened, 2);

  QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogsOpened, 3);

  // The download button, once the link is up: Enter sends the picture.
  form->openPictureFile(bmp("small.bmp", 30, 20));
  form->Timer1Timer();
  form->Button3->setFocus();
  QTest::keyClick(form->Button3, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return panel.panel().pixelBytesReceived() == 30 * 20 * 2; }));
  // A disabled button takes no Enter.
  panel.unplug();
  ASSERT_TRUE(waitUntil([&] { return !form->Button3->isEnabled(); }));
  const std::uint64_t transfers = panel.transfersStarted();
  QTest::keyClick(form->Button3, Qt::Key_Return);
  EXPECT_EQ(panel.transfersStarted(), transfers);
}

TEST_F(WindowInput, APictureGivenAtStartOpensAsIfChosenWithTheNameRuleAndItsMessage) {
  const Bitmap picture = testing::patternBitmap(40, 30);
  const std::string good = bmp("given.BMP", 40, 30);
  form->openAtStart(good);
  ASSERT_TRUE(waitUntil([&] { return !form->Image1->image().isNull(); }));
  EXPECT_EQ(shownAt(39, 29), colourOf(picture, 39, 29));
  EXPECT_TRUE(form->UpDown1->isEnabled());
  EXPECT_EQ(dialogsOpened, 0);

  // The name rule still refuses .jpeg, with its message, and leaves the picture shown as it was.
  const std::string jpeg = files.path("photo.jpeg").string();
  std::filesystem::copy_file(good, jpeg);
  form->openAtStart(jpeg);
  ASSERT_TRUE(waitUntil([&] { return !dialogs.messages.empty(); }));
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{kUnsupportedFileText});
  EXPECT_EQ(shownAt(39, 29), colourOf(picture, 39, 29));
  EXPECT_EQ(dialogsOpened, 0);

  // A file that is not there is the handler's failure, shown in the exception box.
  testing::ExceptionBoxes boxes;
  form->openAtStart(files.path("missing.bmp").string());
  ASSERT_TRUE(waitUntil([&] { return !boxes.messages.empty(); }));
  EXPECT_EQ(shownAt(39, 29), colourOf(picture, 39, 29));
  // And the next open asks the dialog again.
  form->Button1Click();
  EXPECT_EQ(dialogsOpened, 1);
}

TEST_F(WindowInput, OneLocalFileDroppedOnThePictureOpensItTheSameWay) {
  const Bitmap picture = testing::patternBitmap(1000, 600);  // stretched: no placement
  const std::string path = bmp("dropped.bmp", 1000, 600);
  bool accepted = false;
  drop({QUrl::fromLocalFile(QString::fromStdString(path))}, &accepted);
  EXPECT_TRUE(accepted);
  ASSERT_FALSE(form->Image1->image().isNull());
  EXPECT_FALSE(form->UpDown1->isEnabled());
  EXPECT_EQ(state.picture.placement, (PicturePlacement{0, 0, 800, 480, 0}));

  // Two files, or one that is not local, are not taken at all.
  drop({QUrl::fromLocalFile(QString::fromStdString(path)), QUrl::fromLocalFile(QString::fromStdString(path))},
       &accepted);
  EXPECT_FALSE(accepted);
  drop({QUrl(QStringLiteral("https://example.org/a.bmp"))}, &accepted);
  EXPECT_FALSE(accepted);

  // A refused name gets the message box.
  drop({QUrl::fromLocalFile(files.path("x.png").c_str())}, &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{kUnsupportedFileText});
  EXPECT_EQ(dialogsOpened, 0);
}

TEST(PictureDialog, ListsTheNamesTheWindowOpensInAnyLetterCaseAndNoOther) {
  testing::TempDir folder;
  for (const char* name : {"a.jpg", "b.JPG", "c.Jpeg", "d.JPEG", "e.bmp", "f.BmP", "g.png", "h.jpgx", "i.gif"}) {
    std::ofstream(folder.path(name)) << "x";
  }
  QFileDialog dialog;
  configurePictureDialog(dialog);
  dialog.setDirectory(QString::fromStdString(folder.path("").string()));
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const QModelIndex root = model->index(QString::fromStdString(folder.path("").string()));
  QStringList listed;
  const auto list = [&] {
    listed.clear();
    for (int row = 0; row < model->rowCount(root); ++row) {
      const QModelIndex index = model->index(row, 0, root);
      // With the filter on, the model hides what does not pass it.
      if (model->flags(index) & Qt::ItemIsEnabled) listed << index.data().toString();
    }
    listed.sort();
    return listed.size() >= 4;
  };
  ASSERT_TRUE(waitUntil(list)) << listed.join(u' ').toStdString();
  QTest::qWait(50);  // let the rest of the folder arrive: nothing else may show
  list();
  // Not c.Jpeg or d.JPEG: the name rule would refuse them once chosen.
  EXPECT_EQ(listed.join(u' ').toStdString(), "a.jpg b.JPG e.bmp f.BmP");
}

TEST(UpDownFocus, TheFocusedUpDownLooksDifferentAndTheUnfocusedOneAsBefore) {
  QWidget group;
  group.resize(100, 100);
  auto* first = new UpDown(&group);
  auto* second = new UpDown(&group);
  first->setGeometry(10, 10, 16, 24);
  second->setGeometry(40, 10, 16, 24);
  group.show();
  group.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&group));

  first->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return first->hasFocus(); }));
  const QImage focused = first->grab().toImage();
  const QImage plain = second->grab().toImage();
  EXPECT_FALSE(focused == plain);
  // Only inside the arrows: the outer frame stays as drawn without the focus.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(focused.pixel(x, 0), plain.pixel(x, 0)) << x;

  second->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return second->hasFocus(); }));
  EXPECT_TRUE(first->grab().toImage() == plain);
  EXPECT_TRUE(second->grab().toImage() == focused);
}

}  // namespace
}  // namespace usbpanel
