// SPDX-License-Identifier: MIT
#include "app/link_explanation.h"

#include <QCoreApplication>
#include <QStringList>

#include "link/protocol.h"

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

QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString udevFix(const session::OpenDiagnosis& diagnosis) {
  const QString group = fromStd(session::kUdevAccessGroup);
  const QString join = fromStd(diagnosis.joinGroupCommand);
  if (diagnosis.ruleInstalled()) {
    return LinkExplanation::tr("解决办法: udev 规则 %1 已安装, 它让本地桌面会话 (uaccess) 和 %2 组的用户打开面板。"
                               "经 ssh 登录或没有桌面会话时, 请加入 %2 组, 然后重新登录:\n%3\n"
                               "在安装规则之前插上的面板需要重新插拔。")
        .arg(fromStd(diagnosis.ruleFoundAt), group, join);
  }
  QStringList commands;
  for (const std::string& command : diagnosis.installCommands) commands << fromStd(command);
  return LinkExplanation::tr("解决办法: 软件包安装的 udev 规则 %1 让本地桌面会话 (uaccess) 和 %2 组的用户 (例如经 ssh 登录时) "
                             "打开面板, 但它没有安装。请安装软件包, 或执行\n%3\n"
                             "经 ssh 登录或没有桌面会话时, 再加入 %2 组, 然后重新登录:\n%4")
      .arg(fromStd(diagnosis.places.installed), group, commands.join(QLatin1Char('\n')), join);
}

QString fixFor(const session::OpenDiagnosis& diagnosis) {
  if (diagnosis.udevFix) return udevFix(diagnosis);
  switch (diagnosis.refusal.failure) {
    case link::OpenFailure::busy:
      return LinkExplanation::tr("解决办法: 关闭上面所说占用面板的程序, 面板空出后本程序会自动连接。");
    case link::OpenFailure::gone:
      return LinkExplanation::tr("解决办法: 面板在打开时断开了, 请重新插上。");
    case link::OpenFailure::permission:  // udevFix above
    case link::OpenFailure::none:
    case link::OpenFailure::other: break;
  }
  return {};
}

}  // namespace

QString refusalExplanation(const session::OpenDiagnosis& diagnosis) {
  QString text = LinkExplanation::tr("找到面板, 但无法打开: %1").arg(QString::fromStdString(diagnosis.refusal.detail));
  const QString fix = fixFor(diagnosis);
  if (!fix.isEmpty()) text += QLatin1Char('\n') + fix;
  return text;
}

QString linkExplanation(const link::DiscoveryState& link) {
  using Phase = link::DiscoveryState::Phase;
  switch (link.phase) {
    case Phase::linked: {
      const link::UsbDeviceInfo& info = link.panel;
      const QString port = info.port.empty() ? LinkExplanation::tr("未知") : QString::fromStdString(info.port);
      return LinkExplanation::tr("已连接面板: 总线 %1, 端口 %2, 设备 %3, %4")
          .arg(info.bus)
          .arg(port)
          .arg(info.address)
          .arg(speedText(info.speed));
    }
    case Phase::ending: return LinkExplanation::tr("与面板的连接已断开");
    case Phase::refused: return refusalExplanation(session::diagnoseRefusal(*link.refusal));
    case Phase::searching: break;
  }
  return LinkExplanation::tr("未找到面板 %1 — 请检查连接线和电源").arg(fromStd(link::kPanelUsbId));
}

}  // namespace usbpanel
