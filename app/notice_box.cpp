// SPDX-License-Identifier: MIT
#include "app/notice_box.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace usbpanel {

namespace {

// The translation context of these texts.
class NoticeBox {
  Q_DECLARE_TR_FUNCTIONS(NoticeBox)
};

}  // namespace

std::unique_ptr<QMessageBox> makeNoticeBox(QWidget* parent, const Notice& notice) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QString(), notice.text, QMessageBox::Ok, parent);
  // The commands are retyped no more: the text selects, and the button copies them.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  if (!notice.details.isEmpty()) box->setDetailedText(notice.details);
  if (!notice.commands.isEmpty()) {
    QPushButton* copy = box->addButton(NoticeBox::tr("复制命令"), QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyCommands"));
    // Every button of a message box closes it; this one only copies.
    QObject::disconnect(copy, nullptr, copy->parent(), nullptr);
    const QString commands = notice.commands;
    QObject::connect(copy, &QPushButton::clicked, copy, [copy, commands] {
      QGuiApplication::clipboard()->setText(commands);
      copy->setText(NoticeBox::tr("已复制"));
    });
  }
  box->setDefaultButton(QMessageBox::Ok);
  return box;
}

}  // namespace usbpanel
