#include "app/dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace usbpanel {

namespace {
// Both letter cases, so that the usual names show on a case-sensitive file system.
constexpr const char* kPictureFilter = "Pictures (*.jpg *.JPG *.bmp *.BMP);;All files (*)";
}  // namespace

std::optional<std::string> QtDialogs::choosePictureFile(QWidget* parent) {
  const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), QString::fromUtf8(kPictureFilter));
  if (name.isEmpty()) return std::nullopt;
  // The name as the file system spells it, not as text.
  return QFile::encodeName(name).toStdString();
}

void QtDialogs::messageBox(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace usbpanel
