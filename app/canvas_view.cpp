#include "app/canvas_view.h"

#include <QPainter>

#include "app/bitmap_image.h"

namespace usbpanel {

CanvasView::CanvasView(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted each time; nothing behind needs drawing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CanvasView::showCanvas(const DisplayCanvas& canvas) {
  const Bitmap* surface = canvas.current();
  image_ = surface != nullptr ? toImage(*surface) : QImage();
  update();
}

void CanvasView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(kBlankCanvas.r, kBlankCanvas.g, kBlankCanvas.b));
  if (!image_.isNull()) painter.drawImage(0, 0, image_);
}

}  // namespace usbpanel
