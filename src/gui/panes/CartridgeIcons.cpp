#include "gui/panes/CartridgeIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quelmix {

namespace {
constexpr int kSize = 32;

// A Game Boy cartridge seen from the front: grey body, cut corner, dark label.
void drawCartridge(QPainter& p, const QRectF& r) {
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

void drawArrow(QPainter& p, QPointF from, QPointF to, const QColor& colour) {
  p.setPen(QPen(colour, 3.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
  const QPointF n(-d.y(), d.x());
  QPolygonF head({to + d * 2.0, to - d * 5.0 + n * 5.0, to - d * 5.0 - n * 5.0});
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(head);
}
}  // namespace

QIcon cartPaneIcon(int index) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case 0:  // the card, with a tick
      drawCartridge(p, QRectF(4, 3, 20, 26));
      p.setPen(QPen(QColor(0, 150, 0), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(15, 21), QPointF(21, 27), QPointF(30, 12)}));
      break;
    case 1:  // from the PC into the card
      drawCartridge(p, QRectF(12, 3, 18, 26));
      drawArrow(p, QPointF(1, 16), QPointF(15, 16), QColor(200, 30, 30));
      break;
    default:  // from the card to the PC
      drawCartridge(p, QRectF(2, 3, 18, 26));
      drawArrow(p, QPointF(14, 16), QPointF(28, 16), QColor(30, 60, 200));
      break;
  }
  return QIcon(pixmap);
}

}  // namespace quelmix
