/*
 * Draws the builder's tool bar pictures with QPainter on a transparent 32 by 32 pixmap, using
 * fixed pixel coordinates. multiGameIcon picks the drawing by enumerator and combines the two
 * local helpers with the shared cartridge and arrow painters. Later shapes cover earlier ones, so
 * the order of the calls is part of the picture.
 */
#include "gui/panes/MultiGameIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "gui/kit/Icons.h"

namespace quelmix {

namespace {
// The coordinates below are written for this size and do not scale with it.
constexpr int kSize = 32;

// Three games stacked at the left: the builder's many games, one colour each.
void drawGames(QPainter& p) {
  // The boxes step 2 right and 8 down: i = 0, 1, 2 start at (2, 4), (4, 12) and (6, 20), with 2
  // pixels free between them.
  const QColor colours[] = {QColor(200, 40, 40), QColor(40, 140, 40), QColor(40, 70, 190)};
  p.setPen(QPen(QColor(40, 40, 40), 1.0));
  for (int i = 0; i < 3; ++i) {
    p.setBrush(colours[i]);
    p.drawRect(QRectF(2 + i * 2, 4 + i * 8, 10, 6));
  }
}

// A sheet of paper with its corner folded.
void drawSheet(QPainter& p, const QRectF& r) {
  // The fold follows the width: 3.6 for the 12 wide sheet, 6 for the 20 wide one.
  const qreal fold = r.width() * 0.3;
  QPainterPath sheet;
  sheet.moveTo(r.left(), r.top());
  sheet.lineTo(r.right() - fold, r.top());
  sheet.lineTo(r.right(), r.top() + fold);
  sheet.lineTo(r.right(), r.bottom());
  sheet.lineTo(r.left(), r.bottom());
  sheet.closeSubpath();
  p.setPen(QPen(QColor(60, 60, 60), 1.2));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.drawPolyline(QPolygonF({QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
                            QPointF(r.right(), r.top() + fold)}));
}
}  // namespace

QIcon multiGameIcon(MultiGameIcon which) {
  QPixmap pixmap(kSize, kSize);
  // A new pixmap has undefined content, so it is filled before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (which) {
    case MultiGameIcon::BuildAndFlash:  // the games into the card
      drawGames(p);
      paintCartridgeFront(p, QRectF(19, 4, 12, 24));
      paintArrow(p, QPointF(12, 16), QPointF(19, 16), QColor(200, 30, 30), 2.5);
      break;
    case MultiGameIcon::BuildToFile:  // the games into one image file
      drawGames(p);
      drawSheet(p, QRectF(19, 4, 12, 24));
      paintArrow(p, QPointF(12, 16), QPointF(19, 16), QColor(30, 60, 200), 2.5);
      for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 120, 120));
        p.drawRect(QRectF(21, 14 + i * 4, 8, 2));
      }
      break;
    case MultiGameIcon::SaveList: {  // the list of games on a sheet, with a green tick
      drawSheet(p, QRectF(4, 2, 20, 28));
      const QColor colours[] = {QColor(200, 40, 40), QColor(40, 140, 40), QColor(40, 70, 190), QColor(200, 40, 40)};
      for (int i = 0; i < 4; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i]);
        p.drawRect(QRectF(7, 9 + i * 5, 3, 3));
        p.setBrush(QColor(90, 90, 90));
        p.drawRect(QRectF(12, 10 + i * 5, 9, 1.5));
      }
      // Drawn last, so that the tick lies over the end of the fourth line, which starts at y = 25.
      p.setPen(QPen(QColor(0, 150, 0), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(19, 24), QPointF(23, 28), QPointF(30, 18)}));
      break;
    }
  }
  return QIcon(pixmap);
}

}  // namespace quelmix
