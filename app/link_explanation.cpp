// SPDX-License-Identifier: MIT
#include "app/link_explanation.h"

#include <QCoreApplication>

namespace usbpanel {

namespace {

// The translation context of these texts.
class LinkExplanation {
  Q_DECLARE_TR_FUNCTIONS(LinkExplanation)
};

QString speedText(link::UsbSpeed speed) {
  switch (speed) {
    case link::UsbSpeed::low: return LinkExplanation::tr("低速 (1.5 Mbit/s)");
    case link::UsbSpeed::full: return LinkExplanation::tr("全速 (12 Mbit/s)");
    case link::UsbSpeed::high: return LinkExplanation::tr("高速 (480 Mbit/s)");
    case link::UsbSpeed::super: return LinkExplanation::tr("超高速 (5 Gbit/s)");
    case link::UsbSpeed::unknown: break;
  }
  return LinkExplanation::tr("速度未知");
}

QString fixFor(link::OpenFailure failure) {
  switch (failure) {
    case link::OpenFailure::permission:
      return LinkExplanation::tr("解决办法: 软件包安装的 udev 规则 /usr/lib/udev/rules.d/70-usbpanel.rules 让本地桌面会话 (uaccess) "
          "和 plugdev 组的用户 (例如经 ssh 登录时) 打开面板。请安装软件包, 或执行\n"
          "sudo cp packaging/udev/70-usbpanel.rules /etc/udev/rules.d/\n"
          "sudo udevadm control --reload-rules && sudo udevadm trigger\n"
          "然后重新插拔面板。");
    case link::OpenFailure::busy:
      return LinkExplanation::tr("解决办法: 关闭上面所说占用面板的程序, 面板空出后本程序会自动连接。");
    case link::OpenFailure::gone:
      return LinkExplanation::tr("解决办法: 面板在打开时断开了, 请重新插上。");
    case link::OpenFailure::none:
    case link::OpenFailure::other: break;
  }
  return {};
}

}  // namespace

QString refusalExplanation(const link::PanelRefusal& refusal) {
  QString text = LinkExplanation::tr("找到面板, 但无法打开: %1")
                     .arg(QString::fromStdString(refusal.detail));
  const QString fix = fixFor(refusal.failure);
  if (!fix.isEmpty()) text += QLatin1Char('\n') + fix;
  return text;
}

QString linkExplanation(const link::Discovery& discovery) {
  if (discovery.worker() != nullptr && discovery.device() != nullptr) {
    const link::UsbDeviceInfo info = discovery.device()->info();
    const QString port = info.port.empty() ? LinkExplanation::tr("未知") : QString::fromStdString(info.port);
    return LinkExplanation::tr("已连接面板: 总线 %1, 端口 %2, 设备 %3, %4")
        .arg(info.bus)
        .arg(port)
        .arg(info.address)
        .arg(speedText(info.speed));
  }
  if (discovery.lastRefusal()) return refusalExplanation(*discovery.lastRefusal());
  return LinkExplanation::tr("未找到面板 1981:1112 — 请检查连接线和电源");
}

}  // namespace usbpanel
