// SPDX-License-Identifier: MIT
#pragma once
// Image1: shows the display canvas pixel for pixel, or the blank canvas colour while there is none.

#include <string>

#include <QImage>
#include <QWidget>

#include "picture/display_canvas.h"

namespace usbpanel {

class CanvasView : public QWidget {
  Q_OBJECT

 public:
  explicit CanvasView(QWidget* parent = nullptr);

  // Takes a copy of what the canvas holds now.
  void showCanvas(const DisplayCanvas& canvas);
  // What is shown; a null image while there is no canvas.
  const QImage& image() const { return image_; }

 signals:
  // One local file was dropped here: its name as the file system spells it.
  void fileDropped(const std::string& path);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QImage image_;
};

}  // namespace usbpanel
