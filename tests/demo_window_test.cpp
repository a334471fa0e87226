// The demo's monitor of the virtual panel beside the operator window.
#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/Unit1.h"
#include "app/link_indicator.h"
#include "app/up_down.h"
#include "app/virtual_panel_window.h"
#include "link/virtual/framebuffer_image.h"
#include "link/virtual/virtual_backend.h"
#include "picture/frame_encoder.h"
#include "support/test_pictures.h"
#include "window_test_support.h"

namespace usbpanel {
namespace {

using testing::waitUntil;

class DemoWindows : public ::testing::Test {
 protected:
  DemoWindows()
      : backend(clock),
        panel(backend.addPanel()),
        monitor(std::make_unique<VirtualPanelWindow>(panel)),
        form(std::make_unique<TForm1>(state, backend, dialogs, clock)) {}

  QColor lamp() const { return form->Image2->grab().toImage().pixelColor(12, 12); }
  QString settingsText() const { return monitor->findChild<QLabel*>(QStringLiteral("settingsLabel"))->text(); }
  QPushButton* plug() const { return monitor->findChild<QPushButton*>(QStringLiteral("plugButton")); }

  testing::FastClock clock;
  link::VirtualBackend backend;
  link::VirtualDevice& panel;
  ToolState state;
  testing::AnsweringDialogs dialogs;
  testing::TempDir files;
  // The operator window goes first: its link worker feeds the monitor.
  std::unique_ptr<VirtualPanelWindow> monitor;
  std::unique_ptr<TForm1> form;
};

TEST_F(DemoWindows, TheMonitorShowsWhatThePanelGotAndItsPlugEndsAndBringsBackTheLink) {
  const Bitmap picture = testing::patternBitmap(20, 10);
  const std::string path = files.path("small.bmp").string();
  testing::writeBmp(path, picture);
  dialogs.answer = [path] { return std::optional<std::string>(path); };
  form->Timer1Timer();
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTest::mouseClick(form->Button3, Qt::LeftButton);

  const Rgb expected = link::widenPixelWord(encodePixel(picture.pixel(19, 9)));
  const QColor corner(expected.r, expected.g, expected.b);
  ASSERT_TRUE(waitUntil([&] { return monitor->picture().pixelColor(19, 9) == corner; }));
  EXPECT_EQ(monitor->picture().pixelColor(20, 9), QColor(0, 0, 0));  // the panel starts black

  QTest::mouseClick(form->UpDown4, Qt::LeftButton, {}, QPoint(8, 4));
  ASSERT_TRUE(waitUntil([&] { return settingsText().contains(QStringLiteral("Contrast 1")); }));

  QTest::mouseClick(plug(), Qt::LeftButton);
  EXPECT_FALSE(panel.attached());
  ASSERT_TRUE(waitUntil([&] { return lamp() == QColor(0, 0, 0); }));
  QTest::mouseClick(plug(), Qt::LeftButton);
  EXPECT_TRUE(panel.attached());
  ASSERT_TRUE(waitUntil([&] { return lamp() == QColor(255, 0, 0); }));  // Timer1's own tick
}

TEST_F(DemoWindows, ClosingTheOperatorWindowEndsTheRunThoughTheMonitorIsOpen) {
  constexpr int kStillRunning = 99;
  const int exitCode = testing::application().run([&] {
    form->show();
    monitor->show();
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    QTimer::singleShot(5000, form.get(), [] { QCoreApplication::exit(kStillRunning); });
  });
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
}  // namespace usbpanel
