// SPDX-License-Identifier: MIT
#pragma once
// Image2, the link indicator: a 16-colour picture with a lamp and a legend, its mid-grey background
// drawn transparent. Only the lamp ever changes: red while the link is up, black while it is down.

#include <QImage>
#include <QRect>
#include <QWidget>

namespace usbpanel {

inline constexpr int kIndicatorWidth = 119;
inline constexpr int kIndicatorHeight = 25;
// Pixels 4 to 20 in both directions.
inline constexpr QRect kLampRect{4, 4, 17, 17};
inline constexpr QRgb kLampUp = 0xFFFF0000;    // pure red
inline constexpr QRgb kLampDown = 0xFF000000;  // black
inline constexpr QRgb kIndicatorBackground = 0xFF808080;
inline constexpr const char* kIndicatorLegend = "LINK USB";

// The stored picture: 8-bit indices over the standard 16-colour palette, the lamp black.
QImage makeIndicatorPicture();
// Fills exactly the lamp with `colour`, which must be in the picture's palette.
void fillLamp(QImage& picture, QRgb colour);

class LinkIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit LinkIndicator(QWidget* parent = nullptr);

  void showLink(bool up);
  const QImage& picture() const { return picture_; }
  // The lamp's state in words, for a screen reader.
  void setAccessibleValue(const QString& value);
  const QString& accessibleValue() const { return accessibleValue_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QImage picture_;
  QString accessibleValue_;
};

}  // namespace usbpanel
