// SPDX-License-Identifier: MIT
#include "app/virtual_panel_window.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/accessible_widgets.h"
#include "app/display_effect.h"
#include "common/panel_geometry.h"
#include "link/virtual/virtual_device.h"

namespace usbpanel {

namespace {
// Half size by default, so that it fits beside the main window on an ordinary screen.
constexpr int kHalfZoomDivisor = 2;
}  // namespace

// The panel's picture, drawn at the chosen zoom; `painted` runs after each paint.
class PanelScreen : public QWidget {
 public:
  PanelScreen(QWidget* parent, std::function<void()> painted) : QWidget(parent), painted_(std::move(painted)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  void setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
  }
  void setDivisor(int divisor) {
    setFixedSize(kPanelWidth / divisor, kPanelHeight / divisor);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), picture_);
    painted_();
  }

 private:
  QImage picture_;
  std::function<void()> painted_;
};

VirtualPanelWindow::VirtualPanelWindow(link::VirtualDevice& device, QWidget* parent)
    : QWidget(parent, Qt::Window), device_(device) {
  installAccessibleWidgets();
  setWindowTitle(tr("虚拟面板"));
  // Closing the operator window ends the demo; closing this one only hides it.
  setAttribute(Qt::WA_QuitOnClose, false);

  screen_ = new PanelScreen(this, [this] {
    // After the paint has gone to the screen, which happens before the next event: the title then
    // never tells of a picture that is not shown yet.
    QTimer::singleShot(0, this, [this] { setWindowTitle(shownTitle_); });
  });
  settingsLabel_ = new QLabel(this);
  bytesLabel_ = new QLabel(this);
  plugLabel_ = new QLabel(this);
  plugButton_ = new QPushButton(this);
  actualSize_ = new QCheckBox(tr("实际大小"), this);
  settingsLabel_->setObjectName(QStringLiteral("settingsLabel"));
  plugLabel_->setObjectName(QStringLiteral("plugLabel"));
  plugButton_->setObjectName(QStringLiteral("plugButton"));

  auto* controls = new QHBoxLayout;
  controls->addWidget(plugLabel_);
  controls->addWidget(plugButton_);
  controls->addStretch();
  controls->addWidget(actualSize_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(screen_, 0, Qt::AlignCenter);
  layout->addWidget(settingsLabel_);
  layout->addWidget(bytesLabel_);
  layout->addLayout(controls);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(plugButton_, &QPushButton::clicked, this, [this] { togglePlug(); });
  connect(actualSize_, &QCheckBox::toggled, this, [this] { applyZoom(); });
  applyZoom();

  // Called on the link worker's thread: only a queued refresh goes from there.
  device_.panel().setObserver([this] {
    if (refreshPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          refreshPosted_.store(false);
          refresh();
        },
        Qt::QueuedConnection);
  });
  refresh();
}

VirtualPanelWindow::~VirtualPanelWindow() { device_.panel().setObserver(nullptr); }

void VirtualPanelWindow::refresh() {
  const link::VirtualPanel& panel = device_.panel();
  const DisplaySettings settings = panel.settings();
  std::vector<std::uint8_t> rgb = panel.framebufferRgb();
  applyDisplayEffect(rgb, settings);
  QImage picture(kPanelWidth, kPanelHeight, QImage::Format_RGB888);
  for (int y = 0; y < kPanelHeight; ++y) {
    const std::size_t rowBytes = std::size_t{kPanelWidth} * 3;
    std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(y)), rowBytes,
                picture.scanLine(y));
  }
  picture_ = picture;
  screen_->setPicture(std::move(picture));

  settingsLabel_->setText(tr("亮度 %1   对比度 %2   饱和度 %3")
                              .arg(settings.brightness)
                              .arg(settings.contrast)
                              .arg(settings.saturation));
  bytesLabel_->setText(tr("已收到的像素字节: %1").arg(panel.pixelBytesReceived()));
  // In the title too, where a script driving the demo can read them; set once the picture is shown.
  shownTitle_ = tr("虚拟面板: 亮度 %1, 对比度 %2, 饱和度 %3, 已收到 %4 个像素字节")
                    .arg(settings.brightness)
                    .arg(settings.contrast)
                    .arg(settings.saturation)
                    .arg(panel.pixelBytesReceived());
  if (windowHandle() == nullptr || !windowHandle()->isExposed()) setWindowTitle(shownTitle_);
  const bool attached = device_.attached();
  plugLabel_->setText(attached ? tr("已插入") : tr("已拔出"));
  plugButton_->setText(attached ? tr("拔出") : tr("插入"));
}

void VirtualPanelWindow::togglePlug() {
  if (device_.attached()) {
    device_.unplug();
  } else {
    device_.replug();
  }
  refresh();
}

void VirtualPanelWindow::setActualSize(bool actual) { actualSize_->setChecked(actual); }

void VirtualPanelWindow::applyZoom() {
  screen_->setDivisor(actualSize_->isChecked() ? 1 : kHalfZoomDivisor);
}

}  // namespace usbpanel
