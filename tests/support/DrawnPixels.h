#pragma once
#include <QColor>
#include <QImage>
#include <QMap>
#include <QWidget>
#include <cstdlib>

namespace quelmix::test {

// What a widget looks like on screen, for tests that read the drawn pixels.
inline QImage drawn(QWidget* widget) { return widget->grab().toImage(); }

// The same drawn four times as large (rect: the widget's own coordinates, all of it when null).
// A glyph's strokes are then several pixels wide, so their cores carry the text's colour itself
// whatever the font: at the screen's size a thin font's antialiased pixels never reach it.
inline QImage drawnMagnified(QWidget* widget, QRect rect = QRect()) {
  constexpr int kScale = 4;
  if (rect.isNull()) rect = widget->rect();
  QImage image(rect.size() * kScale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(kScale);
  image.fill(Qt::transparent);
  widget->render(&image, QPoint(), QRegion(rect), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  image.setDevicePixelRatio(1);
  return image;
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
         std::abs(a.blue() - b.blue()) < tolerance;
}

// How many pixels of image are (nearly) colour.
inline int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 40) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (near(image.pixelColor(x, y), colour, tolerance)) ++n;
  return n;
}

// The most frequent colour of image: a text box's or a row's background.
inline QColor mostFrequentColour(const QImage& image) {
  QMap<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  return QColor::fromRgb(best);
}

// The colour that differs most from background: the ink of text drawn on it (antialiased edges
// lie between the two).
inline QColor inkOn(const QImage& image, const QColor& background) {
  QColor ink = background;
  int far = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue());
      if (d > far) {
        far = d;
        ink = c;
      }
    }
  return ink;
}

}  // namespace quelmix::test
