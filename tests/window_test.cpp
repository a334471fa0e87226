// SPDX-License-Identifier: MIT
// The operator window as it stands at start, and the small widgets and helpers it is made of.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "app/Unit1.h"
#include "app/canvas_view.h"
#include "app/display_effect.h"
#include "app/link_indicator.h"
#include "app/queued_reports.h"
#include "app/screen_centre.h"
#include "app/up_down.h"
#include "app/window_look.h"
#include "common/error.h"
#include "link/virtual/virtual_backend.h"
#include "window_test_support.h"

namespace usbpanel {
namespace {

using testing::AnsweringDialogs;
using testing::ExceptionBoxes;
using testing::FastClock;

// Compares a newly built window with a table of expected controls, then tests the link indicator,
// the arrow buttons, the centring, the queued reports, the application's run and the display
// effect on their own. Each StartState test gets a new form, built on a backend without a panel, a
// fast clock and dialogs that choose no file. The expected places and texts stand in kControls,
// which the layout test and the font test both read. Widgets are painted through grab and pressed
// with synthetic events, so the one Application that the test main creates must exist before any
// of these tests run.
class StartState : public ::testing::Test {
 protected:
  StartState() : backend(clock), form(std::make_unique<TForm1>(state, backend, dialogs, clock)) {}

  // Looks the control up by object name at any depth below the form, and gives null when there is
  // none.
  QWidget* control(const char* name) const {
    return form->findChild<QWidget*>(QString::fromUtf8(name), Qt::FindChildrenRecursively);
  }

  FastClock clock;
  link::VirtualBackend backend;  // no panel on it: the window stays as it started
  ToolState state;
  AnsweringDialogs dialogs;
  // Built from the four members above, so it is declared last: members are constructed in
  // declaration order and destroyed in reverse, which lets the form go before anything it was
  // given.
  std::unique_ptr<TForm1> form;
};

// Its own setting, apart from a disabled group around it.
bool ownEnabled(const QWidget* widget) { return !widget->testAttribute(Qt::WA_ForceDisabled); }

struct ControlAtStart {
  const char* name;
  const char* parent;
  // Relative to the parent, not the form: Button1 at (32, 40) inside GroupBox1 at (816, 48) stands
  // at (848, 88) in the window.
  QRect geometry;
  const char* text;
  // The control's own setting as ownEnabled reads it. Edit3 is true here although its parent
  // GroupBox4 is false.
  bool enabled;
};

// Holds one row for each control. A parent is given by object name, so it must match exactly, and
// a text is UTF-8 and empty where shownText finds none.
const ControlAtStart kControls[] = {
    {"Panel1", "Form1", {0, 0, 814, 494}, "", true},
    {"Image1", "Panel1", {7, 7, 800, 480}, "", true},
    {"GroupBox1", "Form1", {816, 48, 137, 73}, "打开文件", true},
    {"Button1", "GroupBox1", {32, 40, 91, 25}, "打开图形", true},
    {"CheckBox2", "GroupBox1", {32, 16, 73, 17}, "小图拉伸", true},
    {"GroupBox2", "Form1", {816, 128, 137, 65}, "颜色选项", true},
    {"RadioButton1", "GroupBox2", {24, 16, 49, 17}, "RGB", true},
    {"RadioButton2", "GroupBox2", {24, 40, 49, 17}, "BGR", true},
    {"CheckBox1", "GroupBox2", {72, 16, 49, 17}, "反色", true},
    {"ProgressBar1", "Form1", {0, 496, 812, 17}, "", true},
    {"GroupBox3", "Form1", {816, 424, 137, 89}, "下载到DF", true},
    {"Button2", "GroupBox3", {32, 56, 89, 25}, "下载", false},
    {"Edit6", "GroupBox3", {8, 24, 113, 20}, "0x00", true},
    {"GroupBox4", "Form1", {816, 200, 137, 121}, "显示控制", false},
    {"Edit3", "GroupBox4", {8, 24, 105, 20}, "亮  度:", true},
    {"Edit4", "GroupBox4", {8, 56, 105, 20}, "对比度:", true},
    {"Edit5", "GroupBox4", {8, 88, 105, 20}, "饱和度:", true},
    {"UpDown3", "GroupBox4", {112, 22, 16, 24}, "", true},
    {"UpDown4", "GroupBox4", {112, 54, 16, 24}, "", true},
    {"UpDown5", "GroupBox4", {112, 86, 16, 24}, "", true},
    {"GroupBox5", "Form1", {816, 328, 137, 89}, "下载到LCD", true},
    {"Button3", "GroupBox5", {32, 56, 89, 25}, "下载", false},
    {"Edit1", "GroupBox5", {8, 24, 41, 20}, "X:0", true},
    {"Edit2", "GroupBox5", {72, 24, 41, 20}, "Y:0", true},
    {"UpDown1", "GroupBox5", {48, 22, 16, 24}, "", false},
    {"UpDown2", "GroupBox5", {112, 22, 16, 24}, "", false},
    {"GroupBox6", "Form1", {816, 0, 137, 41}, "", true},
    {"Image2", "GroupBox6", {7, 10, 119, 25}, "", true},
};

TEST_F(StartState, EveryControlHasItsStoredPlaceTextAndState) {
  for (const ControlAtStart& expected : kControls) {
    SCOPED_TRACE(expected.name);
    const QWidget* widget = control(expected.name);
    // An assertion, because the following lines dereference the pointer. It leaves the whole test,
    // so the rows after a missing control are not checked.
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(widget->parentWidget(), nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), expected.parent);
    EXPECT_EQ(widget->geometry(), expected.geometry);
    EXPECT_EQ(testing::shownText(widget).toStdString(), expected.text);
    EXPECT_EQ(ownEnabled(widget), expected.enabled);
    // isHidden looks at the widget alone. isVisible would also need every parent on screen, and
    // this test does not show the form.
    EXPECT_FALSE(widget->isHidden());
  }
  // Inside the disabled adjustment group nothing takes input, though the edits keep their own state.
  EXPECT_FALSE(control("Edit3")->isEnabled());
  EXPECT_FALSE(control("UpDown5")->isEnabled());
  // The opposite case: GroupBox5 is itself enabled, so its edits take input even though its button
  // and arrows start disabled.
  EXPECT_TRUE(control("Edit1")->isEnabled());
}

TEST_F(StartState, StoredSettingsOfTheControls) {
  EXPECT_TRUE(form->RadioButton1->isChecked());
  EXPECT_FALSE(form->RadioButton2->isChecked());
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_FALSE(form->CheckBox2->isChecked());

  EXPECT_EQ(form->ProgressBar1->minimum(), 0);
  EXPECT_EQ(form->ProgressBar1->maximum(), 100);
  EXPECT_EQ(form->ProgressBar1->value(), 0);

  // The timer already runs once the form is constructed, without waiting for the window to be
  // shown.
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(form->Timer1->interval(), 500);

  const struct {
    const UpDown* upDown;
    int minimum, maximum;
  } ranges[] = {{form->UpDown1, 0, 1000},     {form->UpDown2, 0, 500},      {form->UpDown3, -1000, 1000},
                {form->UpDown4, -1000, 1000}, {form->UpDown5, -1000, 1000}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.upDown->objectName().toStdString());
    EXPECT_EQ(range.upDown->minimum(), range.minimum);
    EXPECT_EQ(range.upDown->maximum(), range.maximum);
    // Zero is the lower end of the first two ranges but the middle of the other three, so those
    // can move either way from the start.
    EXPECT_EQ(range.upDown->position(), 0);
    EXPECT_FALSE(range.upDown->wrap());
  }

  // No picture yet: the canvas shows blank.
  EXPECT_TRUE(form->Image1->image().isNull());
  // grab paints the widget into a pixmap without showing it. The size matches the 800 by 480
  // geometry as long as the device pixel ratio is 1.
  const QImage shown = form->Image1->grab().toImage();
  EXPECT_EQ(shown.size(), QSize(800, 480));
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(kBlankCanvas.r, kBlankCanvas.g, kBlankCanvas.b));
  // The last pixel lies at width and height less one; with the first it covers both ends of the
  // blank area.
  EXPECT_EQ(shown.pixelColor(799, 479), QColor(kBlankCanvas.r, kBlankCanvas.g, kBlankCanvas.b));
}

TEST_F(StartState, FixedCaptionedWindowWithACloseButtonOnly) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Form1"));
  EXPECT_EQ(form->size(), QSize(955, 514));
  // Minimum, maximum and current size are equal, which is what keeps the window from being
  // resized.
  EXPECT_EQ(form->minimumSize(), QSize(955, 514));
  EXPECT_EQ(form->maximumSize(), QSize(955, 514));
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  // With this hint Qt uses just the title bar hints that were set and not its defaults, so the
  // missing minimise and maximise flags take effect.
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(StartState, ShownCentredOnItsScreen) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // Lets pending move and resize events arrive before the geometry is read.
  QCoreApplication::processEvents();
  const QRect available = form->screen()->availableGeometry();
  const QRect frame = form->frameGeometry();
  // The expected place comes from the same helper the ScreenCentre test checks with fixed numbers,
  // so this test only shows that the window uses it.
  const QPoint centred = centredPosition(available, frame.size());
  // Qt's offscreen platform reports its frame position off by the frame's width after a move; on a
  // real display the position is exact. Either way the window stands where the centring put it.
  const int margin = (frame.width() - form->width()) / 2;
  // The margin is half of what the frame adds to the width: a frame 961 wide around the 955 form
  // allows 3 pixels. Without a frame it is 0 and the position must be exact.
  EXPECT_LE(std::abs(frame.x() - centred.x()), margin) << frame.x() << " vs " << centred.x();
  EXPECT_LE(std::abs(frame.y() - centred.y()), margin) << frame.y() << " vs " << centred.y();
}

TEST_F(StartState, TabOrderFollowsEachParentsStoredOrder) {
  // Each group comes directly before its own children, and the order differs from kControls:
  // Panel1 follows ProgressBar1 here.
  const std::vector<std::string> expected = {
      "GroupBox1", "Button1",   "CheckBox2", "GroupBox2", "RadioButton1", "RadioButton2", "CheckBox1",
      "ProgressBar1", "Panel1", "GroupBox3", "Button2",   "Edit6",        "GroupBox4",    "Edit3",
      "Edit4",     "Edit5",     "UpDown3",   "UpDown4",   "UpDown5",      "GroupBox5",    "Button3",
      "Edit1",     "Edit2",     "UpDown1",   "UpDown2",   "GroupBox6",    "Image2"};
  std::vector<std::string> chain;
  std::map<std::string, bool> seen;
  // The focus chain is a ring, so the walk starts after the form and ends when it comes back to
  // it.
  for (QWidget* widget = form->nextInFocusChain(); widget != form.get(); widget = widget->nextInFocusChain()) {
    const std::string name = widget->objectName().toStdString();
    const bool listed = std::find(expected.begin(), expected.end(), name) != expected.end();
    // Names not in the expected list, such as Image1 or a widget's unnamed inner parts, are passed
    // over, and a repeated name counts only at its first visit.
    if (listed && !seen[name]) chain.push_back(name);
    seen[name] = true;
  }
  EXPECT_EQ(chain, expected);
}

TEST_F(StartState, TheWindowFontIsA12PixelSongFaceWithoutSmoothingThatHasEveryText) {
  const QFont font = form->font();
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_TRUE(font.styleStrategy() & QFont::NoAntialias);
  const QStringList families = font.families();
  // An assertion, since the next three checks index the list and would read past the end of a
  // shorter one.
  ASSERT_GE(families.size(), 3);
  EXPECT_EQ(families[0], QStringLiteral("SimSun"));
  EXPECT_EQ(families[1], QString::fromUtf8("宋体"));
  EXPECT_EQ(families[2], QStringLiteral("AR PL UMing CN"));
  // One of ours, not a fallback that would draw the Chinese texts as boxes.
  EXPECT_TRUE(families.contains(QFontInfo(font).family())) << QFontInfo(font).family().toStdString();
  // The button has taken over the window's font, so setting it on the form is enough for this
  // child.
  EXPECT_EQ(form->Button1->font(), font);

  // A raw font stands for a single physical face without Qt's fallback to other fonts, so a
  // character it lacks is found here even if Qt would borrow it elsewhere.
  const QRawFont face = QRawFont::fromFont(font);
  ASSERT_TRUE(face.isValid());
  for (const ControlAtStart& entry : kControls) {
    // UCS-4 gives whole code points, so a character outside the basic plane would not be split
    // into two surrogates.
    for (const char32_t character : QString::fromUtf8(entry.text).toUcs4()) {
      EXPECT_TRUE(face.supportsCharacter(character))
          << entry.name << ": U+" << std::hex << static_cast<std::uint32_t>(character);
    }
  }
}

TEST(LinkIndicator, StoredPictureIsA16ColourLampAndLegendOnTransparentGrey) {
  const QImage picture = makeIndicatorPicture();
  EXPECT_EQ(picture.size(), QSize(119, 25));
  EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
  ASSERT_EQ(picture.colorCount(), 16);
  const QList<QRgb> palette = picture.colorTable();
  // qRgb sets alpha to 255, so the palette entries must match as fully opaque colours. Eight of
  // the sixteen are checked.
  for (const QRgb colour : {qRgb(0, 0, 0), qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(255, 0, 0),
                            qRgb(0, 0, 128), qRgb(255, 255, 255), qRgb(128, 128, 0), qRgb(0, 255, 255)}) {
    EXPECT_TRUE(palette.contains(colour)) << std::hex << colour;
  }

  int legendPixels = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb colour = picture.pixel(x, y);
      if (kLampRect.contains(x, y)) {
        EXPECT_EQ(colour, kLampDown) << x << "," << y;
      } else if (x < kLampRect.right() + 4) {
        // right() is the last column inside the rectangle. With the lamp ending at column 20 this
        // covers columns up to 23: the left edge, the rows above and below the lamp, and a
        // three-column gap before the legend.
        EXPECT_EQ(colour, kIndicatorBackground) << x << "," << y;
      } else {
        EXPECT_TRUE(colour == kIndicatorBackground || colour == kLampDown) << x << "," << y;
        // The comparison adds 1 for each legend pixel.
        legendPixels += colour == kLampDown;
      }
    }
  }
  // The loop alone would accept an all-grey legend, so a lower bound proves something is drawn
  // there without fixing its exact shape.
  EXPECT_GT(legendPixels, 40);
}

TEST(LinkIndicator, OnlyTheLampChangesAndTheGroupShowsThroughTheGrey) {
  QGroupBox group;
  group.resize(137, 41);
  // A colour found nowhere in the picture, so a pixel showing it must come from the group behind.
  group.setPalette(QPalette(QColor(10, 200, 30)));
  group.setAutoFillBackground(true);
  LinkIndicator indicator(&group);
  indicator.move(7, 10);
  // A copy of the picture with the lamp down, kept to count the pixels that differ later.
  const QImage before = indicator.picture();

  // Up, down and up again, so going back to either look is tested too.
  const struct {
    bool up;
    QColor lamp;
  } looks[] = {{true, QColor(255, 0, 0)}, {false, QColor(0, 0, 0)}, {true, QColor(255, 0, 0)}};
  for (const auto& look : looks) {
    indicator.showLink(look.up);
    // The grab is cut to the indicator's rectangle, so the points below count from the indicator's
    // own corner.
    const QImage shown = group.grab(indicator.geometry()).toImage();
    for (const QPoint corner : {QPoint(4, 4), QPoint(20, 4), QPoint(4, 20), QPoint(20, 20)}) {
      EXPECT_EQ(shown.pixelColor(corner), look.lamp) << corner.x() << "," << corner.y();
    }
    // Just outside the lamp: the background, drawn transparent.
    for (const QPoint outside : {QPoint(3, 4), QPoint(21, 20), QPoint(4, 3), QPoint(20, 21)}) {
      EXPECT_EQ(shown.pixelColor(outside), QColor(10, 200, 30)) << outside.x() << "," << outside.y();
    }
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
      for (int x = 0; x < before.width(); ++x) changed += before.pixel(x, y) != indicator.picture().pixel(x, y);
    }
    // The lamp spans 4 to 20 both ways, 17 by 17 or 289 pixels. Down must give back the starting
    // picture exactly, hence 0.
    EXPECT_EQ(changed, look.up ? 17 * 17 : 0);
  }
}

TEST(ScreenCentre, HalvesTheRoomLeftAroundTheFrame) {
  const struct {
    QRect available;
    QSize frame;
    // The area's origin plus half the spare room, rounded down. In the third case x is 100 + (1000
    // - 956) / 2 = 122 and y is 30 + (700 - 514) / 2 = 123.
    QPoint expected;
  } cases[] = {
      {{0, 0, 1280, 800}, {955, 514}, {162, 143}},
      {{0, 0, 1024, 768}, {961, 543}, {31, 112}},  // odd room: rounded down, not towards the last pixel
      {{100, 30, 1000, 700}, {956, 514}, {122, 123}},
      {{0, 0, 955, 514}, {955, 514}, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centredPosition(c.available, c.frame), c.expected) << c.available.width() << "x" << c.available.height();
  }
}

class UpDownPresses : public ::testing::Test {
 protected:
  UpDownPresses() {
    group.resize(100, 100);
    upDown = new UpDown(&group);
    upDown->setGeometry(10, 10, 16, 24);
    // A range this short is used up within a few presses, so its ends are easily reached.
    upDown->setRange(0, 2);
    QObject::connect(upDown, &UpDown::clicked, [this](Arrow arrow) { presses.push_back(arrow); });
  }

  QWidget group;
  // Owned by the group as its Qt parent, so it is not deleted here.
  UpDown* upDown = nullptr;
  std::vector<Arrow> presses;
};

TEST_F(UpDownPresses, TellsWhichArrowEveryPressHitAlsoAtTheEndsOfItsRange) {
  // Four presses exceed a range of 0 to 2, so at least two of them cannot move the counter and
  // must still be reported.
  for (int i = 0; i < 4; ++i) QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(8, 3));
  QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(8, 20));
  // The widget is 24 high and divides in the middle: row 11 is the last of the up arrow and row 12
  // the first of the down arrow.
  QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(8, 11));
  QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(8, 12));
  const std::vector<Arrow> expected = {Arrow::up, Arrow::up, Arrow::up, Arrow::up, Arrow::down, Arrow::up, Arrow::down};
  EXPECT_EQ(presses, expected);
  // Its own counter stays within its range; nothing in the window reads it.
  EXPECT_EQ(upDown->position(), 1);
}

TEST_F(UpDownPresses, ArrowKeysPressTooButNothingComesWhileItOrItsGroupIsDisabled) {
  QTest::keyClick(upDown, Qt::Key_Down);
  QTest::keyClick(upDown, Qt::Key_Up);
  upDown->setEnabled(false);
  QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(8, 3));
  upDown->setEnabled(true);
  // Disabled through its parent this time, while its own setting is on again. Enabling the group
  // must be enough for the last click to count.
  group.setEnabled(false);
  QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(8, 20));
  group.setEnabled(true);
  QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(8, 20));
  const std::vector<Arrow> expected = {Arrow::down, Arrow::up, Arrow::down};
  EXPECT_EQ(presses, expected);
}

TEST(QueuedReports, RunOnTheContextsThreadInOrderAndAreDroppedWithIt) {
  // Held by pointer so that it can be destroyed partway through the test, with a report still
  // queued.
  auto context = std::make_unique<QObject>();
  std::vector<int> progress;
  std::vector<DisplaySettings> adopted;
  std::vector<link::FrameId> sent;
  int ended = 0;
  bool offThread = false;
  QueuedReports reports(*context, [&](const session::Report& report) {
    // Gathers over all calls, so a single report handled on the wrong thread is enough to fail the
    // check at the end.
    offThread |= QThread::currentThread() != context->thread();
    if (const auto* made = std::get_if<session::ProgressReport>(&report)) progress.push_back(made->percent);
    if (const auto* made = std::get_if<session::SettingsReport>(&report)) adopted.push_back(made->settings);
    if (const auto* made = std::get_if<session::FrameSentReport>(&report)) sent.push_back(made->frame);
    if (std::holds_alternative<session::LinkEndedReport>(report)) ++ended;
  });

  std::thread worker([&] {
    for (int percent = 0; percent <= 100; ++percent) reports.post(session::ProgressReport{percent});
    reports.post(session::FrameSentReport{5});
    reports.post(session::SettingsReport{{1, 2, 3}, 0});
    // Posted last: as reports keep their order, its arrival means all the others have been
    // handled, which is what the wait below relies on.
    reports.post(session::LinkEndedReport{});
  });
  worker.join();
  // Handed over, not carried out, until the context's thread processes its events.
  EXPECT_TRUE(progress.empty());
  ASSERT_TRUE(testing::waitUntil([&] { return ended == 1; }));
  ASSERT_EQ(progress.size(), 101u);
  // The index equals the percentage, so a lost, doubled or swapped report shows up at its place.
  for (int percent = 0; percent <= 100; ++percent) EXPECT_EQ(progress[static_cast<std::size_t>(percent)], percent);
  ASSERT_EQ(adopted.size(), 1u);
  EXPECT_EQ(adopted[0], (DisplaySettings{1, 2, 3}));
  EXPECT_EQ(sent, std::vector<link::FrameId>{5});
  EXPECT_FALSE(offThread);

  std::thread late([&] { reports.post(session::ProgressReport{7}); });
  // The join makes sure the report is queued before the context goes; otherwise the drop would not
  // be tested.
  late.join();
  context.reset();
  // Would deliver the late report if it had outlived its context. The count must stay at 101.
  QCoreApplication::processEvents();
  EXPECT_EQ(progress.size(), 101u);
}

TEST(ApplicationRun, StartUpFailureIsShownAndExitsOneANormalCloseExitsZero) {
  // Takes the place of the box that fails the test, and its destructor puts that one back.
  ExceptionBoxes boxes;
  Application& application = testing::application();

  EXPECT_EQ(application.run([] { throw Error("The USB library could not start: reconnect the panel."); }),
            kStartUpFailedExitCode);
  // Only the text of an Error reaches the box. Other exceptions, whether standard or not, give an
  // empty message but the same exit code.
  EXPECT_EQ(application.run([] { throw std::runtime_error("not meant for the operator"); }), kStartUpFailedExitCode);
  EXPECT_EQ(application.run([] { throw 42; }), kStartUpFailedExitCode);
  const std::vector<std::string> expected = {"The USB library could not start: reconnect the panel.", "", ""};
  EXPECT_EQ(boxes.messages, expected);

  // The zero timer fires only once the event loop is running, so the exit reaches a loop that can
  // act on it.
  EXPECT_EQ(application.run([] { QTimer::singleShot(0, [] { QCoreApplication::exit(0); }); }), 0);
  EXPECT_EQ(boxes.messages.size(), 3u);
}

TEST(DisplayEffect, ZeroLeavesThePictureAsSentHigherValuesActOnIt) {
  // Four RGB pixels: black, a grey of 100, a strong colour, and white.
  const std::vector<std::uint8_t> picture = {0, 0, 0, 100, 100, 100, 200, 50, 10, 255, 255, 255};
  const struct {
    DisplaySettings settings;
    // At 255, brightness adds 128 (100 becomes 228) and contrast doubles the distance from 128
    // (100 becomes 72, 50 falls to -28 and is cut to 0). Saturation doubles the distance from the
    // pixel's grey: for 200, 50, 10 the result fits a grey of 90, so 50 becomes 10, while 310 and
    // -70 are cut to 255 and 0.
    std::vector<std::uint8_t> expected;
  } cases[] = {
      {{0, 0, 0}, picture},
      // Brightness lifts every channel, saturated at 255.
      {{255, 0, 0}, {128, 128, 128, 228, 228, 228, 255, 178, 138, 255, 255, 255}},
      // Contrast spreads the levels away from the middle; greys stay grey.
      {{0, 255, 0}, {0, 0, 0, 72, 72, 72, 255, 0, 0, 255, 255, 255}},
      // Saturation leaves greys alone and pushes colours away from their grey.
      {{0, 0, 255}, {0, 0, 0, 100, 100, 100, 255, 10, 0, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    // The effect changes the buffer in place, so each case starts from a new copy.
    std::vector<std::uint8_t> rgb = picture;
    applyDisplayEffect(rgb, c.settings);
    EXPECT_EQ(rgb, c.expected) << int(c.settings.brightness) << "," << int(c.settings.contrast) << ","
                               << int(c.settings.saturation);
  }
}

}  // namespace
}  // namespace usbpanel
