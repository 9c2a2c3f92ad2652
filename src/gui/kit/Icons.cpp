/*
 * Paints the program's cartridge icon, a plainer cartridge front and an arrow, all as vector
 * shapes. The icon has one drawing routine on a fixed grid; paintProgramIcon fits it into a
 * rectangle, and both the icon engine and the image function go through that. It is therefore
 * redrawn for each size instead of being scaled from a bitmap.
 */
#include "gui/kit/Icons.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace quelmix {

namespace {
// Drawn on a 32 by 32 grid and scaled.
void paintOnGrid(QPainter& p) {
  QPainterPath body;  // the top right corner is cut like a real cartridge's
  body.moveTo(6, 2);
  body.lineTo(23, 2);
  body.lineTo(27, 6);
  body.lineTo(27, 28);
  body.quadTo(27, 30, 25, 30);
  body.lineTo(7, 30);
  body.quadTo(5, 30, 5, 28);
  body.lineTo(5, 3);
  body.quadTo(5, 2, 6, 2);
  // The gradient runs from the body's top left to its bottom right corner, lighter to darker.
  QLinearGradient shell(5, 2, 27, 30);
  shell.setColorAt(0, QColor(0xd8, 0xd8, 0xd4));
  shell.setColorAt(1, QColor(0x98, 0x98, 0x94));
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.0));
  p.setBrush(shell);
  p.drawPath(body);

  p.setPen(QPen(QColor(0x80, 0x80, 0x7c), 0.8));  // grip ridges
  // The ridges end at x 21, short of the cut corner, which begins at 23.
  for (double y : {4.0, 5.5, 7.0}) p.drawLine(QPointF(8, y), QPointF(21, y));

  p.setPen(QPen(QColor(0x1c, 0x22, 0x58), 0.8));  // the label
  p.setBrush(QColor(0x34, 0x3e, 0x9a));
  // The label spans 8 to 24 across and 9.5 to 25 down; the screen and the red dot must stay inside
  // it, and the arrow starts below it at 26.5.
  p.drawRoundedRect(QRectF(8, 9.5, 16, 15.5), 1.2, 1.2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x9b, 0xbc, 0x0f));  // the handheld's green screen on it
  p.drawRect(QRectF(10, 11.5, 12, 8.5));
  p.setBrush(QColor(0x30, 0x62, 0x30));
  p.drawRect(QRectF(12, 13.5, 3, 3));
  p.drawRect(QRectF(16, 15.5, 4, 2.5));
  p.setBrush(QColor(0xe0, 0x30, 0x30));
  p.drawEllipse(QRectF(10.5, 21.2, 2.4, 2.4));

  QPainterPath arrow;  // which way it goes in
  arrow.moveTo(13.5, 26.5);
  arrow.lineTo(18.5, 26.5);
  arrow.lineTo(16, 29);
  arrow.closeSubpath();
  p.setBrush(QColor(0x50, 0x50, 0x50));
  p.drawPath(arrow);
}

class CartridgeIconEngine : public QIconEngine {
public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // The painter belongs to the caller, so the reduced opacity must not outlast this call.
    painter->save();
    if (mode == QIcon::Disabled) painter->setOpacity(0.45);
    paintProgramIcon(*painter, rect);
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the icon does not cover its corners.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    painter.end();
    return QPixmap::fromImage(image);
  }
  // Suggested sizes only; pixmap() draws whatever size it is asked for.
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int s : {16, 22, 24, 32, 48, 64, 128, 256}) sizes << QSize(s, s);
    return sizes;
  }
  // The engine has no state, so a fresh one is a full copy.
  QIconEngine* clone() const override { return new CartridgeIconEngine; }
  QString key() const override { return "QuelmixCartridge"; }
};
}  // namespace

void paintProgramIcon(QPainter& painter, const QRectF& rect) {
  // The largest centred square is used, so the icon is never stretched. A 48 by 32 rectangle at
  // the origin gives side 32, an offset of (8, 0) and a scale of 1.
  const double side = std::min(rect.width(), rect.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Translating before scaling keeps the offset in the rectangle's units rather than in grid
  // units.
  painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
  painter.scale(side / 32.0, side / 32.0);
  paintOnGrid(painter);
  painter.restore();
}

QImage programIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintProgramIcon(painter, QRectF(0, 0, size, size));
  return image;
}

// QIcon takes ownership of the engine.
QIcon programIcon() { return QIcon(new CartridgeIconEngine); }

// Unlike the icon, this stretches to fill r. The cut corner takes 20% of the width and 15% of the
// height: for 100 by 200 at the origin it runs from (80, 0) to (100, 30). The painter's pen and
// brush are left changed.
void paintCartridgeFront(QPainter& p, const QRectF& r) {
  QPainterPath body;
  body.moveTo(r.left(), r.top());
  body.lineTo(r.right() - r.width() * 0.2, r.top());
  body.lineTo(r.right(), r.top() + r.height() * 0.15);
  body.lineTo(r.right(), r.bottom());
  body.lineTo(r.left(), r.bottom());
  body.closeSubpath();
  p.setPen(QPen(QColor(60, 60, 60), 1.2));
  p.setBrush(QColor(190, 190, 196));
  p.drawPath(body);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 70, 110));
  p.drawRect(QRectF(r.left() + r.width() * 0.18, r.top() + r.height() * 0.3, r.width() * 0.64, r.height() * 0.4));
}

void paintArrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, double width) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  // Unit direction of the arrow. The lower bound of 1 avoids dividing by zero when from equals to;
  // d is then zero and the head shrinks to a point.
  const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
  const QPointF n(-d.y(), d.x());
  const double head = width * 5.0 / 3.0;
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The tip lies 2 units beyond to. From (0, 0) to (10, 0) with width 3, head is 5 and the corners
  // are (12, 0), (5, 5) and (5, -5).
  p.drawPolygon(QPolygonF({to + d * 2.0, to - d * head + n * head, to - d * head - n * head}));
}

}  // namespace quelmix
