// SPDX-License-Identifier: MIT
#include "app/window_accessibility.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "app/Unit1.h"
#include "app/canvas_view.h"
#include "app/link_indicator.h"
#include "app/up_down.h"
#include "common/panel_geometry.h"

namespace usbpanel {

namespace {

// The translation context of these texts.
class WindowAccessibility {
  // Gives the class a static tr(), so the free functions below can translate without a QObject.
  // The class name is the lookup context: renaming it cuts these texts off from their existing
  // translations.
  Q_DECLARE_TR_FUNCTIONS(WindowAccessibility)
};

// Sets both texts on every call, so an empty description clears an earlier one.
void describe(QWidget* control, const QString& name, const QString& description) {
  control->setAccessibleName(name);
  control->setAccessibleDescription(description);
}

constexpr int kSettingMaximum = 255;

}  // namespace

// Every control pointer of the form is dereferenced unchecked, so all must be set. The arrow pairs
// end up announcing 0, also on a repeated call, so the current values have to be announced after
// this one.
void describeControls(TForm1& form) {
  // Translated once per call: a language installed later shows only after describeControls runs
  // again.
  const QString inert = WindowAccessibility::tr("此控件不起作用");
  describe(form.Panel1, WindowAccessibility::tr("图片区"), WindowAccessibility::tr("将下载到面板的 800 x 480 图片"));
  describe(form.Image1, WindowAccessibility::tr("图片"), WindowAccessibility::tr("将下载到面板的图片; 可以把图片文件拖放到这里"));
  describe(form.Button1, WindowAccessibility::tr("打开图形"), WindowAccessibility::tr("选择要显示在面板上的 JPEG 或 BMP 图片 (Ctrl+O)"));
  describe(form.CheckBox2, WindowAccessibility::tr("小图拉伸"), inert);
  // RGB and BGR read the same in every language and skip tr(); their description is still
  // translated.
  describe(form.RadioButton1, QStringLiteral("RGB"), inert);
  describe(form.RadioButton2, QStringLiteral("BGR"), inert);
  describe(form.CheckBox1, WindowAccessibility::tr("反色"), inert);
  describe(form.ProgressBar1, WindowAccessibility::tr("下载进度"), WindowAccessibility::tr("图片下载到面板的进度"));
  describe(form.Button2, WindowAccessibility::tr("下载到DF"), WindowAccessibility::tr("此按钮始终不可用"));
  describe(form.Edit6, WindowAccessibility::tr("DF 地址"), inert);
  describe(form.Edit3, WindowAccessibility::tr("亮度"), WindowAccessibility::tr("面板的亮度, 0 到 255"));
  describe(form.Edit4, WindowAccessibility::tr("对比度"), WindowAccessibility::tr("面板的对比度, 0 到 255"));
  describe(form.Edit5, WindowAccessibility::tr("饱和度"), WindowAccessibility::tr("面板的饱和度, 0 到 255"));
  describe(form.UpDown3, WindowAccessibility::tr("调节亮度"), WindowAccessibility::tr("上下箭头把面板的亮度加减 1"));
  describe(form.UpDown4, WindowAccessibility::tr("调节对比度"), WindowAccessibility::tr("上下箭头把面板的对比度加减 1"));
  describe(form.UpDown5, WindowAccessibility::tr("调节饱和度"), WindowAccessibility::tr("上下箭头把面板的饱和度加减 1"));
  describe(form.Button3, WindowAccessibility::tr("下载到LCD"), WindowAccessibility::tr("把图片下载到面板"));
  describe(form.Edit1, WindowAccessibility::tr("图片 X 位置"), WindowAccessibility::tr("小图片左边缘所在的列"));
  describe(form.Edit2, WindowAccessibility::tr("图片 Y 位置"), WindowAccessibility::tr("小图片上边缘所在的行"));
  describe(form.UpDown1, WindowAccessibility::tr("左右移动图片"), WindowAccessibility::tr("上下箭头把小图片右移或左移 1 个像素"));
  describe(form.UpDown2, WindowAccessibility::tr("上下移动图片"), WindowAccessibility::tr("上下箭头把小图片下移或上移 1 个像素"));
  describe(form.GroupBox6, WindowAccessibility::tr("面板连接"), QString());
  // Only the name is fixed here. The lamp's value and description depend on the link and come from
  // announceLink.
  form.Image2->setAccessibleName(WindowAccessibility::tr("连接指示灯"));
  for (const link::Setting setting : {link::Setting::brightness, link::Setting::contrast, link::Setting::saturation}) {
    announceSetting(form, setting, 0);
  }
  announcePlacement(form, 0, 0);
}

// Brightness has no test of its own: UpDown3 is the starting choice and stays for whatever is
// neither contrast nor saturation. Saturation at 200 thus puts "200", with maximum 255, on
// UpDown5. The value is passed on without clamping.
void announceSetting(TForm1& form, link::Setting setting, int value) {
  UpDown* upDown = form.UpDown3;
  if (setting == link::Setting::contrast) upDown = form.UpDown4;
  if (setting == link::Setting::saturation) upDown = form.UpDown5;
  upDown->setAccessibleValue(QString::number(value), kSettingMaximum);
}

void announcePlacement(TForm1& form, int x, int y) {
  // Positions count from 0, so the largest is one less than the panel's size: 799 across and 479
  // down at 800 x 480.
  form.UpDown1->setAccessibleValue(QString::number(x), kPanelWidth - 1);
  form.UpDown2->setAccessibleValue(QString::number(y), kPanelHeight - 1);
}

// The explanation goes out as given, without tr(), and replaces the previous one in both states.
void announceLink(TForm1& form, bool up, const QString& explanation) {
  form.Image2->setAccessibleValue(up ? WindowAccessibility::tr("已连接") : WindowAccessibility::tr("未连接"));
  form.Image2->setAccessibleDescription(explanation);
}

}  // namespace usbpanel
