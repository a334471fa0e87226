// SPDX-License-Identifier: MIT
// The operator window at work over the virtual panel: opening, moving and downloading a picture,
// the lamp following the link, the display adjustments, the close, and a failing handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QGroupBox>
#include <QTimer>

#include "app/Unit1.h"
#include "app/canvas_view.h"
#include "app/link_indicator.h"
#include "app/up_down.h"
#include "common/error.h"
#include "link/Unit2.h"
#include "link/virtual/virtual_backend.h"
#include "picture/frame_encoder.h"
#include "support/test_pictures.h"
#include "window_test_support.h"

namespace usbpanel {
namespace {

using testing::AnsweringDialogs;
using testing::ExceptionBoxes;
using testing::FastClock;
using testing::waitUntil;

// Size of one full pixel chunk in bytes. A 300 by 200 picture is 120,000 bytes, so seven of these
// (114,688) and a rest of 5,312.
constexpr std::uint64_t kChunk = 16384;

// Builds a real TForm1 over a virtual backend with one panel already plugged in. Tests click its
// widgets, then compare what the window shows with what the panel received.
class WindowFlow : public ::testing::Test {
 protected:
  // `panel` refers into `backend`, so the member order below must keep `backend` first. The form
  // is made in the body, when everything it refers to exists.
  WindowFlow() : backend(clock), panel(backend.addPanel()) {
    form = std::make_unique<TForm1>(state, backend, dialogs, clock);
    form->show();
    // valueChanged fires on a change of value, not on each setValue, so a value reported twice in
    // a row is recorded once.
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged,
                     [this](int value) { progress.push_back(value); });
  }

  // Answers the next file dialog with a BMP of `picture`.
  void answerWith(const Bitmap& picture, const std::string& name = "picture.bmp") {
    // The answer lambda takes its own copy of the path, because the dialog asks for it long after
    // this call has returned.
    const std::string path = files.path(name).string();
    testing::writeBmp(path, picture);
    dialogs.answer = [path] { return std::optional<std::string>(path); };
  }

  void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
  // Arrows are hit by position: y = 4 lands on the upper arrow and y = 20 on the lower one, so the
  // control must stay tall enough for both points.
  void press(UpDown* upDown, Arrow arrow) {
    QTest::mouseClick(upDown, Qt::LeftButton, {}, QPoint(8, arrow == Arrow::up ? 4 : 20));
  }

  // Reads one pixel inside the lamp from a rendered grab, so the test sees the colour painted and
  // not a stored state.
  QColor lamp() const { return form->Image2->grab().toImage().pixelColor(12, 12); }
  // Not the negation of linkShownDown(): both need the button, the group and the lamp to agree, so
  // a half-updated window satisfies neither.
  bool linkShownUp() const {
    return form->Button3->isEnabled() && form->GroupBox4->isEnabled() && lamp() == QColor(255, 0, 0);
  }
  bool linkShownDown() const {
    return !form->Button3->isEnabled() && !form->GroupBox4->isEnabled() && lamp() == QColor(0, 0, 0);
  }

  link::DiscoveryState::Phase phase() const { return form->discovery().state().phase; }

  // Calls the timer handler directly, so one search runs at once without waiting for a tick. A
  // failed ASSERT here leaves this helper but not the calling test, which runs on.
  void bringLinkUp() {
    form->Timer1Timer();
    ASSERT_TRUE(linkShownUp());
    ASSERT_EQ(phase(), link::DiscoveryState::Phase::linked);
  }

  // The session has been told that the download's frame is on the panel.
  bool downloadDone() const { return form->session().downloadOnItsWay() == 0; }

  // Canvas and panel share coordinates; pixels outside `shown` are expected to be 0, as on a panel
  // that was never written there.
  std::vector<std::uint16_t> expectedFramebuffer(const Bitmap& canvas, QRect shown) const {
    std::vector<std::uint16_t> words(kPanelPixels, 0);
    // QRect's bottom() and right() are inclusive, hence <=. QRect(3, 1, 300, 200) covers x 3 to
    // 302 and y 1 to 200.
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
      for (int x = shown.left(); x <= shown.right(); ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * kPanelWidth + static_cast<std::size_t>(x);
        words[at] = encodePixel(canvas.pixel(x, y));
      }
    }
    return words;
  }

  FastClock clock;
  link::VirtualBackend backend;
  link::VirtualDevice& panel;
  ToolState state;
  AnsweringDialogs dialogs;
  testing::TempDir files;
  std::vector<int> progress;
  // Declared last so that it is destroyed first: the form refers to the clock, backend, state and
  // dialogs, and its progress bar still writes to `progress`.
  std::unique_ptr<TForm1> form;
};

TEST_F(WindowFlow, TheTimerFindsThePanelAndTheLampFollowsUnplugAndReFind) {
  // No event has been processed since the form was shown, so Timer1 has not ticked yet.
  EXPECT_TRUE(linkShownDown());
  // Nothing but Timer1's own ticks.
  ASSERT_TRUE(waitUntil([&] { return linkShownUp(); }));
  EXPECT_EQ(phase(), link::DiscoveryState::Phase::linked);

  panel.unplug();
  ASSERT_TRUE(waitUntil([&] { return phase() == link::DiscoveryState::Phase::searching; }));
  EXPECT_TRUE(linkShownDown());
  // The ended link's device object stays until the next tick releases it, before its own search.
  EXPECT_NE(form->discovery().device(), nullptr);
  // Nothing runs the event loop between these counts and the checks after the tick, so Timer1's
  // own ticks cannot disturb the differences.
  const int created = backend.deviceObjectsCreated();
  const int released = backend.deviceObjectsReleased();
  form->Timer1Timer();
  EXPECT_TRUE(linkShownDown());
  EXPECT_EQ(backend.deviceObjectsCreated(), created + 1);
  // Two releases against one creation: the ended link's device, then the one this search made and
  // gave up because the panel is still unplugged.
  EXPECT_EQ(backend.deviceObjectsReleased(), released + 2);

  panel.replug();
  form->Timer1Timer();
  EXPECT_TRUE(linkShownUp());
}

TEST_F(WindowFlow, OpenMoveAndDownloadASmallPicture) {
  const Bitmap picture = testing::patternBitmap(300, 200);
  answerWith(picture);
  click(form->Button1);
  EXPECT_EQ(form->Edit1->text(), QStringLiteral("X:0"));
  EXPECT_EQ(form->Edit2->text(), QStringLiteral("Y:0"));
  EXPECT_TRUE(form->UpDown1->isEnabled());
  EXPECT_TRUE(form->UpDown2->isEnabled());
  QImage shown = form->Image1->grab().toImage();
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(picture.pixel(0, 0).r, picture.pixel(0, 0).g, picture.pixel(0, 0).b));
  EXPECT_EQ(shown.pixelColor(299, 199),
            QColor(picture.pixel(299, 199).r, picture.pixel(299, 199).g, picture.pixel(299, 199).b));
  // Column 300 is the first one right of the 300-pixel-wide picture, so it shows the blank canvas.
  EXPECT_EQ(shown.pixelColor(300, 0), QColor(kBlankCanvas.r, kBlankCanvas.g, kBlankCanvas.b));

  for (int i = 0; i < 3; ++i) press(form->UpDown1, Arrow::up);
  press(form->UpDown2, Arrow::up);
  press(form->UpDown2, Arrow::up);
  // Two steps up and one down leave Y at 1, which checks both directions.
  press(form->UpDown2, Arrow::down);
  EXPECT_EQ(form->Edit1->text(), QStringLiteral("X:3"));
  EXPECT_EQ(form->Edit2->text(), QStringLiteral("Y:1"));
  shown = form->Image1->grab().toImage();
  EXPECT_EQ(shown.pixelColor(3, 1), QColor(picture.pixel(0, 0).r, picture.pixel(0, 0).g, picture.pixel(0, 0).b));
  // This pixel belonged to the picture before the move, so the canvas must have been redrawn and
  // not just painted over.
  EXPECT_EQ(shown.pixelColor(2, 1), QColor(kBlankCanvas.r, kBlankCanvas.g, kBlankCanvas.b));

  bringLinkUp();
  click(form->Button3);
  ASSERT_TRUE(waitUntil([&] { return downloadDone(); }));
  // Only the picture's own rectangle is sent: 120,000 bytes, not the 768,000 of the whole canvas.
  EXPECT_EQ(panel.panel().pixelBytesReceived(), 300u * 200 * 2);
  // 120,000 bytes: seven full chunks, then the rest.
  EXPECT_EQ(progress, (std::vector<int>{14, 28, 42, 57, 71, 85, 100, 0}));
  // The comparison covers the whole panel, so it also proves that nothing was written outside the
  // picture's place.
  EXPECT_EQ(panel.panel().framebuffer(), expectedFramebuffer(*state.picture.canvas.current(), QRect(3, 1, 300, 200)));
}

TEST_F(WindowFlow, AStretchedPictureGoesWholeWithItsProgressRunning) {
  // The height of 100 would fit, but a width of 1000 exceeds the panel's 800, which is enough to
  // have the picture stretched to 800 by 480.
  answerWith(testing::patternBitmap(1000, 100));
  click(form->Button1);
  EXPECT_FALSE(form->UpDown1->isEnabled());
  EXPECT_FALSE(form->UpDown2->isEnabled());
  EXPECT_EQ(state.picture.placement, (PicturePlacement{0, 0, 800, 480, 0}));

  bringLinkUp();
  click(form->Button3);
  ASSERT_TRUE(waitUntil([&] { return downloadDone(); }));
  EXPECT_EQ(panel.panel().pixelBytesReceived(), 800u * 480 * 2);
  // 46 full chunks, each reported before it goes as the share sent so far, then 0 before the rest.
  const std::vector<int> expected = {2,  4,  6,  8,  10, 13, 15, 17, 19, 21, 23, 26, 28, 30, 32, 34,
                                     36, 39, 41, 43, 45, 47, 50, 52, 54, 56, 58, 60, 63, 65, 67, 69,
                                     71, 73, 76, 78, 80, 82, 84, 86, 89, 91, 93, 95, 97, 100, 0};
  // 768,000 bytes hold 46 full chunks, so chunk 6 reports 600 / 46 = 13 and chunk 23 reports 50.
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(panel.panel().framebuffer(), expectedFramebuffer(*state.picture.canvas.current(), QRect(0, 0, 800, 480)));
  EXPECT_EQ(form->ProgressBar1->value(), 0);
}

TEST_F(WindowFlow, StepsGoToThePanelAndReportedSettingsAreAdopted) {
  bringLinkUp();
  // The panel reports 0, 0, 0, equal to what is held: the boxes keep their bare labels.
  const std::uint64_t reads = panel.transfersStarted();
  // Waits for at least four more transfers to start, so that reports have had time to arrive
  // before the labels are checked for staying unchanged.
  ASSERT_TRUE(waitUntil([&] { return panel.transfersStarted() > reads + 3; }));
  QCoreApplication::processEvents();  // the reports of the reads that have completed
  EXPECT_EQ(form->Edit3->text(), QString::fromUtf8("亮  度:"));
  EXPECT_EQ(form->Edit5->text(), QString::fromUtf8("饱和度:"));

  press(form->UpDown3, Arrow::up);
  press(form->UpDown3, Arrow::up);
  press(form->UpDown4, Arrow::down);  // at 0: stays 0, the text still shows it, the command still goes
  EXPECT_EQ(form->Edit3->text(), QString::fromUtf8("亮  度:2"));
  EXPECT_EQ(form->Edit4->text(), QString::fromUtf8("对比度:0"));
  // The third setting was not stepped, so its label still carries no number.
  EXPECT_EQ(form->Edit5->text(), QString::fromUtf8("饱和度:"));
  ASSERT_TRUE(waitUntil([&] { return panel.panel().settings() == DisplaySettings{2, 0, 0}; }));

  // The panel changes its own values (as another host could): the window follows, sending nothing.
  std::array<std::uint8_t, 64> command{};
  // Bytes 1 to 3 carry the three settings in the order of DisplaySettings. The first repeats the
  // current 2, so only the other two change.
  command[0] = 1;
  command[1] = 2;
  command[2] = 9;
  command[3] = 255;
  // Goes straight into the panel and past the link, so the window can learn of it only from what
  // the panel reports.
  panel.panel().takeOut(command);
  ASSERT_TRUE(waitUntil([&] { return state.settings == DisplaySettings{2, 9, 255}; }));
  EXPECT_EQ(form->Edit3->text(), QString::fromUtf8("亮  度:2"));
  EXPECT_EQ(form->Edit4->text(), QString::fromUtf8("对比度:9"));
  EXPECT_EQ(form->Edit5->text(), QString::fromUtf8("饱和度:255"));

  press(form->UpDown5, Arrow::up);  // at 255: stays
  EXPECT_EQ(form->Edit5->text(), QString::fromUtf8("饱和度:255"));
  press(form->UpDown4, Arrow::up);
  // The step starts from the adopted 9 and gives 10; a window still holding its own 0 would have
  // sent 1.
  ASSERT_TRUE(waitUntil([&] { return panel.panel().settings() == DisplaySettings{2, 10, 255}; }));
}

// Holds the link worker inside the transfer that brings the panel's pixel bytes up to `bytes`, and
// lets it go only once LinkRunning is down.
class WorkerHold {
 public:
  // Must be built before the link comes up, so that the observer is in place when the worker sends
  // its first chunk.
  WorkerHold(link::VirtualPanel& panel, const std::atomic<bool>& linkRunning, std::uint64_t bytes)
      : panel_(panel) {
    panel_.setObserver([this, bytes] {
      // Exact equality: `bytes` must be a total the transfers really reach, such as a multiple of
      // kChunk, or the worker is never held.
      if (panel_.pixelBytesReceived() != bytes) return;
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      // The wait gives up the mutex, so the releaser can get on. A later call at the same byte
      // count finds released_ already true and passes straight through.
      changed_.wait(lock, [this] { return released_; });
    });
    releaser_ = std::thread([this, &linkRunning] {
      std::unique_lock lock(mutex_);
      // stopping_ also ends this wait, so the destructor can join even when the worker never
      // reached the byte count.
      changed_.wait(lock, [this] { return held_ || stopping_; });
      // The flag is lowered without any notify on changed_, so it has to be polled. The mutex is
      // dropped on each round to let the destructor set stopping_.
      while (linkRunning.load() && !stopping_) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
      }
      released_ = true;
      changed_.notify_all();
    });
  }
  // Order matters: stopping_ makes the releaser free a held worker, the join ends all use of the
  // members by that thread, and then the observer, which captures `this`, is removed.
  ~WorkerHold() {
    {
      std::scoped_lock lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    releaser_.join();
    panel_.setObserver(nullptr);
  }
  WorkerHold(const WorkerHold&) = delete;
  WorkerHold& operator=(const WorkerHold&) = delete;

  // Blocks the calling thread without running the event loop; false means the byte count was not
  // reached within five seconds.
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return held_; });
  }

 private:
  link::VirtualPanel& panel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  bool stopping_ = false;
  // Started in the constructor's body, after the mutex, condition and flags it uses have been
  // initialised.
  std::thread releaser_;
};

TEST_F(WindowFlow, CloseDuringADownloadWaitsForTheWorkerAndSendsNoMore) {
  // Stops the worker at 49,152 of 768,000 bytes, so the download is surely unfinished when the
  // window closes.
  WorkerHold hold(panel.panel(), state.link.flags.LinkRunning, 3 * kChunk);
  answerWith(testing::patternBitmap(800, 480));
  click(form->Button1);
  bringLinkUp();
  click(form->Button3);
  ASSERT_TRUE(hold.waitUntilHeld());

  // Returns only after the worker let go of its third chunk and ended.
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(phase(), link::DiscoveryState::Phase::ending);
  ASSERT_NE(form->discovery().worker(), nullptr);
  EXPECT_TRUE(form->discovery().worker()->finished());
  EXPECT_FALSE(form->Timer1->isActive());
  // Exactly three chunks: the released worker finished the transfer it was in and did not start a
  // fourth.
  EXPECT_EQ(panel.panel().pixelBytesReceived(), 3 * kChunk);
  const std::uint64_t transfers = panel.transfersStarted();
  // Runs the event loop for 50 ms, so a leftover timer or queued event would get its chance to
  // start a transfer.
  QTest::qWait(50);
  EXPECT_EQ(panel.transfersStarted(), transfers);
}

TEST_F(WindowFlow, ACloseWithNoPanelEverFoundClosesAtOnce) {
  panel.unplug();
  form->Timer1Timer();
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  // There is no worker to wait for, so the phase does not pass to `ending` as it does when a link
  // is closed.
  EXPECT_EQ(phase(), link::DiscoveryState::Phase::searching);
  // No tick runs after the close.
  panel.replug();
  // Called directly although the window is closed: the handler itself must do nothing, even with a
  // panel there to be found.
  form->Timer1Timer();
  EXPECT_EQ(phase(), link::DiscoveryState::Phase::searching);
}

TEST_F(WindowFlow, AnExceptionInAHandlerIsShownAndTheLoopGoesOn) {
  ExceptionBoxes boxes;
  const std::string broken = files.path("broken.bmp").string();
  {
    std::FILE* file = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Starts with a bitmap's BM signature, but its 22 bytes are too short for the headers, so the
    // open fails on content and not on the name.
    std::fputs("BM not really a bitmap", file);
    std::fclose(file);
  }
  dialogs.answer = [broken] { return std::optional<std::string>(broken); };
  click(form->Button1);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_FALSE(boxes.messages[0].empty());
  EXPECT_EQ(form->Edit1->text(), QStringLiteral("X:0"));
  EXPECT_FALSE(form->UpDown1->isEnabled());

  // Something that is not an exception of ours at all: shown with an empty message.
  dialogs.answer = []() -> std::optional<std::string> { throw 7; };
  click(form->Button1);
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_EQ(boxes.messages[1], "");

  // The loop went on: the timer still finds the panel, and the next open works.
  ASSERT_TRUE(waitUntil([&] { return linkShownUp(); }));
  answerWith(testing::patternBitmap(20, 10));
  click(form->Button1);
  EXPECT_TRUE(form->UpDown1->isEnabled());
  EXPECT_EQ(boxes.messages.size(), 2u);
}

TEST_F(WindowFlow, AnExceptionFromAnyOtherEventIsShownByTheApplicationToo) {
  ExceptionBoxes boxes;
  bool later = false;
  // Thrown from a timer event and not from a button's click, so it reaches the application by
  // another way than the test above.
  QTimer::singleShot(0, form.get(), [] { throw Error("The panel's picture could not be shown."); });
  // Due after the throwing timer; that it runs at all shows that the event loop outlived the
  // exception.
  QTimer::singleShot(1, form.get(), [&] { later = true; });
  ASSERT_TRUE(waitUntil([&] { return later; }));
  EXPECT_EQ(boxes.messages, std::vector<std::string>{"The panel's picture could not be shown."});
}

TEST_F(WindowFlow, AnUnsupportedNameGetsTheMessageBoxAndChangesNothing) {
  // The test creates no such file: the name alone is enough for the refusal, which comes as a
  // message box and not as an exception.
  dialogs.answer = [] { return std::optional<std::string>("/tmp/picture.png"); };
  click(form->Button1);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], kUnsupportedFileText);
  EXPECT_TRUE(form->Image1->image().isNull());
}

}  // namespace
}  // namespace usbpanel
