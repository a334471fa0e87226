// SPDX-License-Identifier: MIT
#include "app/dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace usbpanel {

void configurePictureDialog(QFileDialog& dialog) {
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog: it matches the filter in any letter case and speaks the window's language.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters({QCoreApplication::translate("usbpanel::Dialogs", "图形文件 (*.jpg *.jpeg *.bmp)"),
                         QCoreApplication::translate("usbpanel::Dialogs", "所有文件 (*)")});
}

std::optional<std::string> QtDialogs::choosePictureFile(QWidget* parent) {
  QFileDialog dialog(parent);
  configurePictureDialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString name = dialog.selectedFiles().front();
  if (name.isEmpty()) return std::nullopt;
  // The name as the file system spells it, not as text.
  return QFile::encodeName(name).toStdString();
}

void QtDialogs::messageBox(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace usbpanel
