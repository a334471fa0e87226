// SPDX-License-Identifier: MIT
#include "app/link_explanation.h"

#include <QCoreApplication>
#include <QStringList>

#include "link/protocol.h"

namespace usbpanel {

namespace {

// The translation context of these texts.
class LinkExplanation {
  // Gives the free functions below a static tr() without a QObject. The class name is the context
  // that translations are looked up by, so renaming it loses them until the translation files
  // follow.
  Q_DECLARE_TR_FUNCTIONS(LinkExplanation)
};

QString speedText(link::UsbSpeed speed) {
  switch (speed) {
    case link::UsbSpeed::low: return LinkExplanation::tr("低速 (1.5 Mbit/s)");
    case link::UsbSpeed::full: return LinkExplanation::tr("全速 (12 Mbit/s)");
    case link::UsbSpeed::high: return LinkExplanation::tr("高速 (480 Mbit/s)");
    case link::UsbSpeed::super: return LinkExplanation::tr("超高速 (5 Gbit/s)");
    // Leaves the switch for the text after it, as does any value without a case.
    case link::UsbSpeed::unknown: break;
  }
  return LinkExplanation::tr("速度未知");
}

// The size goes along because a string_view need not end in a null character.
QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString panelNamed(const link::PanelRefusal& refusal) {
  // A back end that could not open the device may not know where it is; its own words then say.
  if (refusal.info.bus == 0 && refusal.info.address == 0) return LinkExplanation::tr("面板 %1").arg(fromStd(link::kPanelUsbId));
  // Each arg() fills the lowest marker still left: the USB id takes %1, then bus and address take
  // %2 and %3.
  return LinkExplanation::tr("面板 %1 (总线 %2, 设备 %3)")
      .arg(fromStd(link::kPanelUsbId))
      .arg(refusal.info.bus)
      .arg(refusal.info.address);
}

// What was refused, in the window's own words; the back end's words go to the details.
QString whatHappened(const link::PanelRefusal& refusal) {
  const QString panel = panelNamed(refusal);
  switch (refusal.failure) {
    case link::OpenFailure::permission: return LinkExplanation::tr("找到%1, 但您没有打开它的权限。").arg(panel);
    case link::OpenFailure::busy: return LinkExplanation::tr("找到%1, 但另一个程序正占用着它。").arg(panel);
    case link::OpenFailure::gone: return LinkExplanation::tr("找到%1, 但它在打开时断开了。").arg(panel);
    case link::OpenFailure::none:
    case link::OpenFailure::other: break;
  }
  // The general sentence, for a failure that has no more exact one above.
  return LinkExplanation::tr("找到%1, 但无法打开它。").arg(panel);
}

QString joined(const std::vector<std::string>& lines) {
  QStringList all;
  for (const std::string& line : lines) all << fromStd(line);
  return all.join(QLatin1Char('\n'));
}

// The commands that fit this case, in the order to run them.
QString commandsFor(const session::OpenDiagnosis& diagnosis) {
  // An empty string here means the notice carries no commands, as when another program holds the
  // panel.
  if (!diagnosis.udevFix) return {};
  std::vector<std::string> commands = diagnosis.installCommands;
  // Joining the group comes last and is added whether or not the rule is installed.
  commands.push_back(diagnosis.joinGroupCommand);
  return joined(commands);
}

// Two texts: with the rule in place only group membership is left to advise; without it, the
// install commands come first. Both show the group command, since the rule alone does not serve an
// ssh login.
QString udevFix(const session::OpenDiagnosis& diagnosis) {
  const QString group = fromStd(session::kUdevAccessGroup);
  const QString join = fromStd(diagnosis.joinGroupCommand);
  if (diagnosis.ruleInstalled()) {
    // One arg() call with three strings fills the markers in a single pass, so a percent sign in
    // the path is not taken for a marker. %2 stands twice and gets the group both times.
    QString text = LinkExplanation::tr("udev 规则已安装 (%1): 它让在本机桌面登录的用户 (uaccess) 和 %2 组的成员打开面板。\n"
                                       "如果您经 ssh 登录或没有桌面会话, 请加入 %2 组, 然后重新登录:\n%3")
                       .arg(fromStd(diagnosis.ruleFoundAt), group, join);
    // Needed only in this branch; the text for a missing rule already asks for replugging.
    if (diagnosis.replugNeeded) text += QLatin1Char('\n') + LinkExplanation::tr("在安装规则之前插上的面板需要重新插拔。");
    return text;
  }
  return LinkExplanation::tr("udev 规则没有安装 (软件包把它装在 %1)。请安装软件包, 或执行:\n%2\n然后重新插拔面板。\n"
                             "经 ssh 登录或没有桌面会话时, 还要加入 %3 组, 然后重新登录:\n%4")
      .arg(fromStd(diagnosis.places.installed), joined(diagnosis.installCommands), group, join);
}

QString fixFor(const session::OpenDiagnosis& diagnosis) {
  // Tested before the failure kind, so a diagnosis that calls for the udev fix gets it whatever
  // the failure was.
  if (diagnosis.udevFix) return udevFix(diagnosis);
  switch (diagnosis.refusal.failure) {
    case link::OpenFailure::busy:
      return LinkExplanation::tr("解决办法: 关闭占用面板的程序, 面板空出后本程序会自动连接。");
    case link::OpenFailure::gone:
      return LinkExplanation::tr("解决办法: 请重新插上面板。");
    case link::OpenFailure::permission:  // udevFix above
    case link::OpenFailure::none:
    case link::OpenFailure::other: break;
  }
  // Empty means no advice; refusalNotice then leaves out the line break as well.
  return {};
}

// The tooltip's line: what was refused and the fix in a few words; the box says it whole.
QString refusalTip(const session::OpenDiagnosis& diagnosis) {
  const QString what = whatHappened(diagnosis.refusal);
  // Without a udev fix the tooltip stops at what happened; the advice for a busy or vanished panel
  // appears only in the box.
  if (!diagnosis.udevFix) return what;
  if (diagnosis.ruleInstalled()) {
    return what + QLatin1Char(' ') +
           LinkExplanation::tr("udev 规则已安装: 请在本机桌面登录, 或加入 %1 组后重新登录。").arg(fromStd(session::kUdevAccessGroup));
  }
  return what + QLatin1Char(' ') + LinkExplanation::tr("udev 规则没有安装: 请安装软件包。");
}

}  // namespace

Notice refusalNotice(const session::OpenDiagnosis& diagnosis) {
  QString text = whatHappened(diagnosis.refusal);
  const QString fix = fixFor(diagnosis);
  // The text is one line on what was refused, then the fix, if there is one, starting on its own
  // line.
  if (!fix.isEmpty()) text += QLatin1Char('\n') + fix;
  QString details;
  // Without words from the back end the details stay empty, rather than showing a label with
  // nothing after it.
  if (!diagnosis.refusal.detail.empty()) {
    details = LinkExplanation::tr("系统给出的原因: %1").arg(QString::fromStdString(diagnosis.refusal.detail));
  }
  return {text, commandsFor(diagnosis), details};
}

QString linkExplanation(const link::DiscoveryState& link) {
  using Phase = link::DiscoveryState::Phase;
  switch (link.phase) {
    case Phase::linked: {
      const link::UsbDeviceInfo& info = link.panel;
      const QString port = info.port.empty() ? LinkExplanation::tr("未知") : QString::fromStdString(info.port);
      // Bus 1, port 2.3, device 5 at high speed ends in "总线 1, 端口 2.3, 设备 5, 高速 (480 Mbit/s)".
      return LinkExplanation::tr("已连接面板: 总线 %1, 端口 %2, 设备 %3, %4")
          .arg(info.bus)
          .arg(port)
          .arg(info.address)
          .arg(speedText(info.speed));
    }
    case Phase::ending: return LinkExplanation::tr("与面板的连接已断开");
    // The refusal is dereferenced unchecked, so whoever sets this phase must set the refusal too.
    // The diagnosis is made anew on each call.
    case Phase::refused: return refusalTip(session::diagnoseRefusal(*link.refusal));
    // Searching shares the text after the switch, which names the USB id being looked for.
    case Phase::searching: break;
  }
  return LinkExplanation::tr("未找到面板 %1 — 请检查连接线和电源").arg(fromStd(link::kPanelUsbId));
}

}  // namespace usbpanel
