// SPDX-License-Identifier: MIT
// Unit1: TForm1, the operator window.
#include "app/Unit1.h"

#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include "app/accessible_widgets.h"
#include "app/application.h"
#include "app/bevel_panel.h"
#include "app/busy_cursor.h"
#include "app/canvas_view.h"
#include "app/core_texts.h"
#include "app/enter_presses.h"
#include "app/link_explanation.h"
#include "app/link_indicator.h"
#include "app/picture_error_text.h"
#include "app/screen_centre.h"
#include "app/up_down.h"
#include "app/window_accessibility.h"
#include "app/window_look.h"
#include "common/error.h"

namespace usbpanel {

namespace {

// A display of this many bits per pixel or fewer gets colour JPEGs reduced to a palette.
constexpr int kLowColourDepth = 8;

// Names, positions and returns the same control, so that it can be created and stored in one
// expression. Positions count from the parent: Button1 at 32, 40 inside GroupBox1 at 816, 48 lands
// at 848, 88 of the window.
template <typename Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(left, top, width, height);
  return control;
}

link::Step stepOf(Arrow arrow) { return arrow == Arrow::up ? link::Step::up : link::Step::down; }

// A handler's exception ends the handler and is shown; the loop goes on.
template <typename... Arguments, typename Handler>
auto guarded(Handler handler) {
  // The handler is copied into the returned function, so it outlives this call. Arguments cannot
  // be deduced and is spelled out by the caller, as in guarded<Arrow>; left empty, it takes
  // nothing and Qt drops what the signal carries.
  return [handler](Arguments... arguments) {
    try {
      handler(arguments...);
    } catch (...) {
      // Must be called inside this catch block: it finds the exception by rethrowing the one being
      // handled.
      showUnhandledException();
    }
  };
}

}  // namespace

// The order of the steps matters: the controls exist before the session gets this window as its
// view, and the session exists before explainLink() asks it for the link state. The timer starts
// last, because a tick uses both. The function given to reports_ names session_ before it is made,
// but follows the pointer only when a report is delivered.
TForm1::TForm1(ToolState& state, link::UsbBackend& backend, Dialogs& dialogs, Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      state_(state),
      dialogs_(dialogs),
      reports_(*this, [this](const session::Report& report) { session_->deliver(report); }) {
  installAccessibleWidgets();
  setObjectName(QString::fromUtf8(kFormCaption));
  setWindowTitle(QString::fromUtf8(kFormCaption));
  setFixedSize(kFormClientWidth, kFormClientHeight);
  setFont(windowFont());
  // The lamp's tooltip tells what the link is doing also while the demo's monitor is the active window.
  setAttribute(Qt::WA_AlwaysShowToolTips);

  const QScreen* display = screen();
  // Without a screen the display counts as full colour. A depth of 8 is still low, 16 is not.
  openOptions_.jpeg.lowColourDisplay = display != nullptr && display->depth() <= kLowColourDepth;

  createControls();
  describeControls(*this);
  centreOnScreen();
  session_ = std::make_unique<session::Session>(state_, backend, static_cast<session::SessionView&>(*this),
                                                reports_, clock);
  connectHandlers();
  explainLink();
  Timer1->start();
}

// After an ordinary close this is the second close() of the session, as FormCloseQuery() has
// already made one; a window destroyed without a close event gets its only one here.
TForm1::~TForm1() {
  // The worker reports to this window: it has to be gone before anything of the window goes.
  session_->close();
}

void TForm1::createControls() {
  // Made parent by parent in tab order: the focus chain follows the order of creation.
  GroupBox1 = place(new QGroupBox(tr("打开文件"), this), "GroupBox1", 816, 48, 137, 73);
  Button1 = place(new QPushButton(tr("打开图形"), GroupBox1), "Button1", 32, 40, 91, 25);
  CheckBox2 = place(new QCheckBox(tr("小图拉伸"), GroupBox1), "CheckBox2", 32, 16, 73, 17);

  GroupBox2 = place(new QGroupBox(tr("颜色选项"), this), "GroupBox2", 816, 128, 137, 65);
  RadioButton1 = place(new QRadioButton(QStringLiteral("RGB"), GroupBox2), "RadioButton1", 24, 16, 49, 17);
  RadioButton2 = place(new QRadioButton(QStringLiteral("BGR"), GroupBox2), "RadioButton2", 24, 40, 49, 17);
  CheckBox1 = place(new QCheckBox(tr("反色"), GroupBox2), "CheckBox1", 72, 16, 49, 17);
  // Radio buttons of one parent exclude each other, so this also keeps RadioButton2 unchecked.
  RadioButton1->setChecked(true);

  ProgressBar1 = place(new QProgressBar(this), "ProgressBar1", 0, 496, 812, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  // A percentage beside a 17-pixel bar would not fit under every style.
  ProgressBar1->setTextVisible(false);

  // The panel is the 800 by 480 canvas plus an inset of 7 on each side: 814 by 494. Change one
  // size and the other has to follow.
  Panel1 = place(new BevelPanel(this), "Panel1", 0, 0, 814, 494);
  Image1 = place(new CanvasView(Panel1), "Image1", BevelPanel::kContentInset, BevelPanel::kContentInset, 800, 480);

  GroupBox3 = place(new QGroupBox(tr("下载到DF"), this), "GroupBox3", 816, 424, 137, 89);
  Button2 = place(new QPushButton(tr("下载"), GroupBox3), "Button2", 32, 56, 89, 25);
  Edit6 = place(new QLineEdit(QStringLiteral("0x00"), GroupBox3), "Edit6", 8, 24, 113, 20);
  Button2->setEnabled(false);

  GroupBox4 = place(new QGroupBox(tr("显示控制"), this), "GroupBox4", 816, 200, 137, 121);
  // The three edits start with the bare label; showSetting() later writes the label and the value
  // together.
  Edit3 = place(new QLineEdit(shownLabel(link::Setting::brightness), GroupBox4), "Edit3", 8, 24,
              105, 20);
  Edit4 = place(new QLineEdit(shownLabel(link::Setting::contrast), GroupBox4), "Edit4", 8, 56,
              105, 20);
  Edit5 = place(new QLineEdit(shownLabel(link::Setting::saturation), GroupBox4), "Edit5", 8, 88,
              105, 20);
  UpDown3 = place(new UpDown(GroupBox4), "UpDown3", 112, 22, 16, 24);
  UpDown4 = place(new UpDown(GroupBox4), "UpDown4", 112, 54, 16, 24);
  UpDown5 = place(new UpDown(GroupBox4), "UpDown5", 112, 86, 16, 24);
  for (UpDown* upDown : {UpDown3, UpDown4, UpDown5}) upDown->setRange(-1000, 1000);
  // Disabling the group disables the edits and arrows inside it, so showLinkUp() and
  // showLinkDown() need to switch only the group.
  GroupBox4->setEnabled(false);

  GroupBox5 = place(new QGroupBox(tr("下载到LCD"), this), "GroupBox5", 816, 328, 137, 89);
  Button3 = place(new QPushButton(tr("下载"), GroupBox5), "Button3", 32, 56, 89, 25);
  Edit1 = place(new QLineEdit(QStringLiteral("X:0"), GroupBox5), "Edit1", 8, 24, 41, 20);
  Edit2 = place(new QLineEdit(QStringLiteral("Y:0"), GroupBox5), "Edit2", 72, 24, 41, 20);
  UpDown1 = place(new UpDown(GroupBox5), "UpDown1", 48, 22, 16, 24);
  UpDown2 = place(new UpDown(GroupBox5), "UpDown2", 112, 22, 16, 24);
  UpDown1->setRange(0, 1000);
  UpDown2->setRange(0, 500);
  // Button3 waits for showLinkUp(), while the two arrow pairs wait for enablePlacement(): the one
  // depends on the link, the others on the picture core.
  Button3->setEnabled(false);
  UpDown1->setEnabled(false);
  UpDown2->setEnabled(false);

  GroupBox6 = place(new QGroupBox(this), "GroupBox6", 816, 0, 137, 41);
  Image2 = new LinkIndicator(GroupBox6);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->move(7, 10);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Only the interval is set here; the constructor starts the timer once the session is there.
  Timer1->setInterval(link::kDiscoveryPeriod);
}

// Every handler connected here goes through guarded(), so that an exception is caught before it
// would unwind into Qt's signal delivery. A new connection needs the same wrapping.
void TForm1::connectHandlers() {
  connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
  connect(UpDown1, &UpDown::clicked, this, guarded<Arrow>([this](Arrow arrow) { UpDown1Click(arrow); }));
  connect(UpDown2, &UpDown::clicked, this, guarded<Arrow>([this](Arrow arrow) { UpDown2Click(arrow); }));
  connect(UpDown3, &UpDown::clicked, this, guarded<Arrow>([this](Arrow arrow) { UpDown3Click(arrow); }));
  connect(UpDown4, &UpDown::clicked, this, guarded<Arrow>([this](Arrow arrow) { UpDown4Click(arrow); }));
  connect(UpDown5, &UpDown::clicked, this, guarded<Arrow>([this](Arrow arrow) { UpDown5Click(arrow); }));
  connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
  connect(Button3, &QPushButton::clicked, this, guarded([this] { Button3Click(); }));

  auto* enter = new EnterPresses(this);
  for (QPushButton* button : {Button1, Button2, Button3}) enter->watch(button);
  auto* open = new QShortcut(QKeySequence::Open, this);
  connect(open, &QShortcut::activated, this, guarded([this] { Button1Click(); }));
  connect(Image1, &CanvasView::fileDropped, this,
          guarded<const std::string&>([this](const std::string& path) { openPictureFile(path); }));
}

// The path is left in givenFile_, where choosePictureFile() takes it in place of asking the
// dialog. A dropped file, a start-up file and a click on Button1 thus share one way of opening,
// with the same error texts.
void TForm1::openPictureFile(const std::string& path) {
  givenFile_ = path;
  Button1Click();
}

void TForm1::openAtStart(const std::string& path) {
  // The path is captured by copy because the timer fires after this call has returned. With the
  // window as context, the call is dropped if the window is destroyed first.
  QTimer::singleShot(0, this, guarded([this, path] { openPictureFile(path); }));
}

void TForm1::Button1Click() {
  // However the open ends, the cursor is the operator's again.
  struct Idle {
    std::optional<BusyCursor>& busy;
    // Runs on a return and on an exception alike; resetting an empty busy_ does nothing, so a
    // cancelled dialog needs no special case.
    ~Idle() { busy.reset(); }
  } idle{busy_};
  try {
    // The window itself is handed over as the PictureWindow, so the core calls back into
    // choosePictureFile(), messageBox() and the other overrides while this runs.
    openPicture(state_.picture, *this, openOptions_);
  } catch (const Error& error) {
    busy_.reset();
    // Only Error is reworded, with the name that choosePictureFile() stored; any other exception
    // passes on unchanged.
    throw Error(pictureErrorText(error.what(), chosenFile_).toStdString());
  }
}

void TForm1::UpDown1Click(Arrow arrow) { stepPlacement(state_.picture, *this, Axis::x, arrow); }

void TForm1::UpDown2Click(Arrow arrow) { stepPlacement(state_.picture, *this, Axis::y, arrow); }

void TForm1::UpDown3Click(Arrow arrow) { stepAdjustment(link::Setting::brightness, arrow); }

void TForm1::UpDown4Click(Arrow arrow) { stepAdjustment(link::Setting::contrast, arrow); }

void TForm1::UpDown5Click(Arrow arrow) { stepAdjustment(link::Setting::saturation, arrow); }

void TForm1::Timer1Timer() {
  session_->tick();
  // Asked after the tick, so that the tooltip shows the state the tick has left.
  explainLink();
}

void TForm1::Button3Click() { session_->download(); }

void TForm1::FormCloseQuery(bool& canClose) {
  // LinkRunning is lowered and the worker waited for by the discovery's close; no tick comes after.
  Timer1->stop();
  session_->close();
  canClose = true;
}

// Only passes the step on; the text in the edit changes when showSetting() is called.
void TForm1::stepAdjustment(link::Setting setting, Arrow arrow) { session_->step(setting, stepOf(arrow)); }

void TForm1::showProgress(int percent) { ProgressBar1->setValue(percent); }

void TForm1::linkEnded(bool downloadCutOff) {
  explainLink();
  // The tooltip is brought up to date in either case; the bar and the message concern only a
  // download that was cut off.
  if (!downloadCutOff) return;
  ProgressBar1->setValue(0);
  messageBox(tr("下载过程中与面板的连接断开了, 面板上的图片不完整。请在指示灯变红后重新下载。").toStdString());
}

// Called at construction, after each tick and when a link ends, so it must bear repetition. Two
// refusals in a row give one box; refused, searching, refused gives two, since the phase between
// them clears refusalTold_.
void TForm1::explainLink() {
  const link::DiscoveryState link = session_->linkState();
  const QString explanation = linkExplanation(link);
  GroupBox6->setToolTip(explanation);
  Image2->setToolTip(explanation);
  announceLink(*this, link.phase == link::DiscoveryState::Phase::linked, explanation);
  if (link.phase != link::DiscoveryState::Phase::refused) {
    refusalTold_ = false;
    return;
  }
  if (refusalTold_) return;
  // Marked before the box: the ticks go on under it and must not open another.
  refusalTold_ = true;
  // The busy cursor covers every window of the program and would otherwise stay over the box.
  busy_.reset();
  // Following link.refusal relies on it being set whenever the phase is refused, the only phase
  // that gets this far.
  dialogs_.noticeBox(this, refusalNotice(session::diagnoseRefusal(*link.refusal)));
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show centres the window; a later one leaves it where the operator has moved it.
  if (centred_) return;
  centred_ = true;
  // The frame that the platform puts around the window is known only once it is on the screen.
  QTimer::singleShot(0, this, [this] { centreOnScreen(); });
}

void TForm1::centreOnScreen() {
  const QScreen* display = screen();
  if (display == nullptr) return;
  // Before the first show frameGeometry() has no frame in it, so the constructor's call gives a
  // first position that the one from showEvent() corrects.
  move(centredPosition(display->availableGeometry(), frameGeometry().size()));
}

std::optional<std::string> TForm1::choosePictureFile() {
  // The exchange empties givenFile_ as it takes the path, so the next open asks the dialog again.
  std::optional<std::string> chosen =
      givenFile_ ? std::exchange(givenFile_, std::nullopt) : dialogs_.choosePictureFile(this, lastFolder_);
  // A cancelled dialog leaves the file name, the folder and the cursor as they were.
  if (!chosen) return chosen;
  chosenFile_ = *chosen;
  // A given file moves the folder too: after /pictures/a.jpg the next dialog starts in /pictures.
  lastFolder_ = QFileInfo(QFile::decodeName(chosen->c_str())).absolutePath();
  // Reading a large picture takes a while: the cursor says so, and the window is painted again where
  // the dialog stood before the reading starts.
  busy_.emplace();
  // repaint() draws at once; update() would wait for the event loop, which the reading holds up.
  if (isVisible()) repaint();
  return chosen;
}

void TForm1::messageBox(const std::string& message) {
  busy_.reset();
  dialogs_.messageBox(this, translatedCoreText(message).toStdString());
}

void TForm1::showPlacement(Axis axis, const std::string& placement) {
  (axis == Axis::x ? Edit1 : Edit2)->setText(QString::fromStdString(placement));
  // Both coordinates are announced whichever axis changed; they come from the shared state, not
  // from the text passed in.
  announcePlacement(*this, state_.picture.placement.x, state_.picture.placement.y);
}

void TForm1::enablePlacement(bool enabled) {
  UpDown1->setEnabled(enabled);
  UpDown2->setEnabled(enabled);
}

// Image1 keeps its own copy, so a change to the canvas stays unseen until this is called.
void TForm1::canvasChanged() { Image1->showCanvas(state_.picture.canvas); }

void TForm1::showSetting(link::Setting setting, std::uint8_t value) {
  // Edit3 stands for brightness unless one of the two checks below picks another. Contrast at 80
  // puts "对比度:80" into Edit4.
  QLineEdit* edit = Edit3;
  if (setting == link::Setting::contrast) edit = Edit4;
  if (setting == link::Setting::saturation) edit = Edit5;
  edit->setText(shownLabel(setting) + QString::number(value));
  announceSetting(*this, setting, value);
}

QString TForm1::shownLabel(link::Setting setting) {
  switch (setting) {
    case link::Setting::brightness: return tr("亮  度:");
    case link::Setting::contrast: return tr("对比度:");
    case link::Setting::saturation: return tr("饱和度:");
  }
  // Reached only by a value outside the three settings, which gets an empty label.
  return {};
}

void TForm1::showLinkUp() {
  Button3->setEnabled(true);
  GroupBox4->setEnabled(true);
  Image2->showLink(true);
}

void TForm1::showLinkDown() {
  GroupBox4->setEnabled(false);
  Button3->setEnabled(false);
  Image2->showLink(false);
}

}  // namespace usbpanel
