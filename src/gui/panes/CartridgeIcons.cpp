#include "gui/panes/CartridgeIcons.h"

#include <QPainter>
#include <QPixmap>

#include "gui/kit/Icons.h"

namespace quelmix {

namespace {
constexpr int kSize = 32;
}  // namespace

QIcon cartPaneIcon(int index) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case 0:  // the card, with a tick
      paintCartridgeFront(p, QRectF(4, 3, 20, 26));
      p.setPen(QPen(QColor(0, 150, 0), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(15, 21), QPointF(21, 27), QPointF(30, 12)}));
      break;
    case 1:  // from the PC into the card
      paintCartridgeFront(p, QRectF(12, 3, 18, 26));
      paintArrow(p, QPointF(1, 16), QPointF(15, 16), QColor(200, 30, 30), 3.0);
      break;
    default:  // from the card to the PC
      paintCartridgeFront(p, QRectF(2, 3, 18, 26));
      paintArrow(p, QPointF(14, 16), QPointF(28, 16), QColor(30, 60, 200), 3.0);
      break;
  }
  return QIcon(pixmap);
}

}  // namespace quelmix
