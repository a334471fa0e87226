// SPDX-License-Identifier: MIT
// The demo's monitor of the virtual panel beside the operator window.
#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/Unit1.h"
#include "app/demo_placement.h"
#include "app/demo_windows.h"
#include "app/link_indicator.h"
#include "app/screen_centre.h"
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
  ASSERT_TRUE(waitUntil([&] { return settingsText().contains(QString::fromUtf8("对比度 1")); }));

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

TEST_F(DemoWindows, ClosingTheMonitorEndsTheRunToo) {
  constexpr int kStillRunning = 99;
  std::unique_ptr<usbpanel::DemoWindows> together;
  const int exitCode = testing::application().run([&] {
    form->show();
    monitor->show();
    together = std::make_unique<usbpanel::DemoWindows>(*form, *monitor);
    QTimer::singleShot(0, monitor.get(), [&] { monitor->close(); });
    QTimer::singleShot(5000, form.get(), [] { QCoreApplication::exit(kStillRunning); });
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->discovery().closed());
}

TEST(DemoPlacement, BesideAtActualSizeWhereThereIsRoomAndAlwaysOnTheScreen) {
  const QSize form(957, 535);
  const QSize actual(824, 593);
  const QSize half(424, 353);
  const struct {
    const char* screen;
    QRect available;
    QPoint form;
    QPoint monitor;
    bool actualSize;
  } cases[] = {
      // Room to the right of the centred window: it stays centred.
      {"2880 x 1620", {0, 0, 2880, 1620}, {961, 542}, {961 + 957 + 8, 542}, true},
      // Not beside the centred window, but the pair fits: both move, centred together.
      {"1920 x 1080", {0, 0, 1920, 1080}, {65, 243}, {65 + 957 + 8, 243}, true},
      // A panel at the top: the available area starts lower.
      {"1920 x 1080 under a 30 px bar", {0, 30, 1920, 1050}, {65, 258}, {65 + 957 + 8, 258}, true},
      // Too narrow for actual size beside it: half size, the pair centred.
      {"1440 x 900", {0, 0, 1440, 900}, {25, 182}, {25 + 957 + 8, 182}, false},
      // Too narrow for both even at half size, but room below: under the operator window.
      {"1080 x 1920 (portrait)", {0, 0, 1080, 1920}, {61, 692}, {61, 692 + 535 + 8}, false},
      // Room neither beside nor below: over the picture in the lower left corner, off the controls.
      {"1280 x 1024", {0, 0, 1280, 1024}, {161, 244}, {161, 244 + 535 - 353}, false},
      {"1024 x 600", {0, 0, 1024, 600}, {33, 32}, {33, 32 + 535 - 353}, false},
      {"2560 x 1600 at scale 2", {0, 0, 1280, 800}, {161, 132}, {161, 132 + 535 - 353}, false},
  };
  // The controls' column starts this far in from the frame's left edge (a 1-pixel frame).
  constexpr int controlsLeft = 1 + 816;
  for (const auto& c : cases) {
    const QRect centred(centredPosition(c.available, form), form);
    const DemoPlacement placed = placeDemoWindows(c.available, centred, controlsLeft, actual, half);
    EXPECT_EQ(placed.form, c.form) << c.screen;
    EXPECT_EQ(placed.monitor, c.monitor) << c.screen;
    EXPECT_EQ(placed.actualSize, c.actualSize) << c.screen;
    const QRect monitorFrame(placed.monitor, placed.actualSize ? actual : half);
    EXPECT_TRUE(c.available.contains(monitorFrame)) << c.screen;
    EXPECT_TRUE(c.available.contains(QRect(placed.form, form))) << c.screen;
    const QRect controls(placed.form.x() + controlsLeft, placed.form.y(), form.width() - controlsLeft, form.height());
    EXPECT_FALSE(monitorFrame.intersects(controls)) << c.screen << ": the monitor covers the controls";
  }
}

}  // namespace
}  // namespace usbpanel
