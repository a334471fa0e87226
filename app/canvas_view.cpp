// SPDX-License-Identifier: MIT
#include "app/canvas_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <optional>

#include "app/bitmap_image.h"

namespace usbpanel {

CanvasView::CanvasView(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted each time; nothing behind needs drawing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);
}

namespace {
// One local file, or nothing: a drop opens one picture, as the dialog does.
std::optional<QString> droppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return std::nullopt;
  return url.toLocalFile();
}
}  // namespace

void CanvasView::dragEnterEvent(QDragEnterEvent* event) {
  if (droppedFile(event->mimeData())) event->acceptProposedAction();
}

void CanvasView::dropEvent(QDropEvent* event) {
  const std::optional<QString> file = droppedFile(event->mimeData());
  if (!file) return;
  event->acceptProposedAction();
  emit fileDropped(QFile::encodeName(*file).toStdString());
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
