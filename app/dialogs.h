// SPDX-License-Identifier: MIT
#pragma once
// The window's two modal dialogs, the picture file chooser and the plain message box, behind an
// interface so that tests can answer them.

#include <optional>
#include <string>

#include <QString>

#include "app/notice_box.h"

class QFileDialog;
class QWidget;

namespace usbpanel {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen file's full name, or nothing when the operator cancelled. The dialog starts in
  // `folder` (the start folder when it is empty).
  virtual std::optional<std::string> choosePictureFile(QWidget* parent, const QString& folder) = 0;
  // One OK button, no title of its own, no icon.
  virtual void messageBox(QWidget* parent, const std::string& text) = 0;
  // What the operator must act on outside the window: selectable, its commands copied with a button.
  virtual void noticeBox(QWidget* parent, const Notice& notice) = 0;
};

// The file dialog as the window opens it: one existing file, the names the window opens (.jpg and
// .bmp in any letter case), in `folder` unless it is empty.
void configurePictureDialog(QFileDialog& dialog, const QString& folder = QString());

// The real ones, QFileDialog and QMessageBox.
class QtDialogs final : public Dialogs {
 public:
  std::optional<std::string> choosePictureFile(QWidget* parent, const QString& folder) override;
  void messageBox(QWidget* parent, const std::string& text) override;
  void noticeBox(QWidget* parent, const Notice& notice) override;
};

}  // namespace usbpanel
