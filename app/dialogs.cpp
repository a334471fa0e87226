// SPDX-License-Identifier: MIT
#include "app/dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace usbpanel {

void configurePictureDialog(QFileDialog& dialog, const QString& folder) {
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog: it matches the filter in any letter case and speaks the window's language.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Only what the name rule opens: a .jpeg listed here would be refused once chosen.
  dialog.setNameFilters({QCoreApplication::translate("usbpanel::Dialogs", "图形文件 (*.jpg *.bmp)"),
                         QCoreApplication::translate("usbpanel::Dialogs", "所有文件 (*)")});
  if (!folder.isEmpty()) dialog.setDirectory(folder);
}

std::optional<std::string> QtDialogs::choosePictureFile(QWidget* parent, const QString& folder) {
  QString name;
  {
    QFileDialog dialog(parent);
    configurePictureDialog(dialog, folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    name = dialog.selectedFiles().front();
  }
  if (name.isEmpty()) return std::nullopt;
  // The name as the file system spells it, not as text.
  return QFile::encodeName(name).toStdString();
}

void QtDialogs::messageBox(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::Ok, parent);
  box.exec();
}

void QtDialogs::noticeBox(QWidget* parent, const Notice& notice) { makeNoticeBox(parent, notice)->exec(); }

}  // namespace usbpanel
