// SPDX-License-Identifier: MIT
#pragma once
// Unit1: TForm1, the operator window. It lays out every control as stored and adapts Qt's events to
// the core's handlers; what a handler does is the core's.

#include <memory>
#include <string>

#include <QWidget>

#include "app/busy_cursor.h"
#include "app/dialogs.h"
#include "app/queued_reports.h"
#include "common/clock.h"
#include "link/discovery.h"
#include "link/display_adjustments.h"
#include "link/usb_device.h"
#include "picture/picture_session.h"
#include "session/session.h"
#include "session/tool_state.h"

class QCheckBox;
class QCloseEvent;
class QFrame;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace usbpanel {

class CanvasView;
class LinkIndicator;
class UpDown;

inline constexpr int kFormClientWidth = 955;
inline constexpr int kFormClientHeight = 514;
inline constexpr const char* kFormCaption = "Form1";

class TForm1 : public QWidget, private PictureWindow, private session::SessionView {
  Q_OBJECT

 public:
  // `state`, `backend`, `dialogs` and `clock` must outlive the window. The timer starts at once.
  TForm1(ToolState& state, link::UsbBackend& backend, Dialogs& dialogs, Clock& clock = systemClock(),
         QWidget* parent = nullptr);
  ~TForm1() override;

  // The handlers, each one Qt event adapted to the core.
  void Button1Click();
  void UpDown1Click(Arrow arrow);
  void UpDown2Click(Arrow arrow);
  void UpDown3Click(Arrow arrow);
  void UpDown4Click(Arrow arrow);
  void UpDown5Click(Arrow arrow);
  void Timer1Timer();
  void Button3Click();
  void FormCloseQuery(bool& canClose);

  session::Session& session() { return *session_; }
  const link::Discovery& discovery() const { return session_->discovery(); }

  // Opens `path` as if it had been chosen in the file dialog: name rule and messages included.
  void openPictureFile(const std::string& path);
  // The same, once the message loop runs, as a handler: its failures are shown and the loop goes on.
  void openAtStart(const std::string& path);

  // The controls, in the order of the stored layout. The window owns them all.
  QGroupBox* GroupBox1 = nullptr;
  QPushButton* Button1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QFrame* Panel1 = nullptr;
  CanvasView* Image1 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QGroupBox* GroupBox5 = nullptr;
  QPushButton* Button3 = nullptr;
  UpDown* UpDown3 = nullptr;
  UpDown* UpDown4 = nullptr;
  UpDown* UpDown5 = nullptr;
  QGroupBox* GroupBox6 = nullptr;
  LinkIndicator* Image2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  UpDown* UpDown1 = nullptr;
  UpDown* UpDown2 = nullptr;
  QPushButton* Button2 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QTimer* Timer1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void createControls();
  void connectHandlers();
  void centreOnScreen();
  void stepAdjustment(link::Setting setting, Arrow arrow);
  // A setting's label in the window's language.
  static QString shownLabel(link::Setting setting);
  // The lamp's tooltip after every search and end of link; a refusal also once in a message box.
  void explainLink();

  // PictureWindow
  std::optional<std::string> choosePictureFile() override;
  void messageBox(const std::string& text) override;
  void showPlacement(Axis axis, const std::string& text) override;
  void enablePlacement(bool enabled) override;
  void canvasChanged() override;
  // SessionView
  void showSetting(link::Setting setting, std::uint8_t value) override;
  void showLinkUp() override;
  void showLinkDown() override;
  void showProgress(int percent) override;
  void settingsReported(bool) override {}
  void downloadSent(link::FrameId) override {}
  void linkEnded(bool downloadCutOff) override;

  ToolState& state_;
  Dialogs& dialogs_;  // stands in for OpenPictureDialog1 and the application's message box
  OpenOptions openOptions_;
  // The file that the next open takes instead of asking the dialog.
  std::optional<std::string> givenFile_;
  // The file being opened, for its messages, and the folder the next dialog starts in.
  std::string chosenFile_;
  QString lastFolder_;
  std::optional<BusyCursor> busy_;
  // A panel refused since the last search that did not: told once, not at every tick.
  bool refusalTold_ = false;
  bool centred_ = false;
  // Declared before the session: its worker reports here until the session has waited for it.
  QueuedReports reports_;
  std::unique_ptr<session::Session> session_;
};

}  // namespace usbpanel
