// SPDX-License-Identifier: MIT
#pragma once
// The demo's second window: what the virtual panel shows, live, with its settings applied as a
// visible effect, and the plug that takes the panel off the virtual bus and puts it back.

#include <atomic>
#include <cstdint>

#include <QImage>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace usbpanel {

namespace link {
class VirtualDevice;
}

class PanelScreen;

class VirtualPanelWindow : public QWidget {
  Q_OBJECT

 public:
  // `device` must outlive the window, and so must every link that feeds it.
  explicit VirtualPanelWindow(link::VirtualDevice& device, QWidget* parent = nullptr);
  ~VirtualPanelWindow() override;

  // Shows what the panel holds now.
  void refresh();
  // What is shown: the panel's framebuffer with its settings applied, at full size.
  const QImage& picture() const { return picture_; }
  // The panel's picture pixel for pixel, or at half size.
  void setActualSize(bool actual);

 private:
  void togglePlug();
  void applyZoom();

  link::VirtualDevice& device_;
  PanelScreen* screen_ = nullptr;
  QLabel* settingsLabel_ = nullptr;
  QLabel* plugLabel_ = nullptr;
  QLabel* bytesLabel_ = nullptr;
  QPushButton* plugButton_ = nullptr;
  QCheckBox* actualSize_ = nullptr;
  QImage picture_;
  // The title that tells what is shown, put up once it is on the screen.
  QString shownTitle_;
  // Set while a refresh is on its way, so that a fast stream of pixel chunks posts only one.
  std::atomic<bool> refreshPosted_{false};
};

}  // namespace usbpanel
