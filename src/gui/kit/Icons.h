#pragma once
#include <QIcon>
#include <QImage>

class QColor;
class QPainter;
class QPointF;
class QRectF;

namespace quelmix {

// The program's icon, a small Game Boy cartridge, painted rather than loaded so it stays sharp
// at every size (window icon, about box, the hicolor PNGs of the desktop entry).
QIcon programIcon();
// The same picture as an image of size x size pixels, transparent around the cartridge.
QImage programIconImage(int size);
// Paints the cartridge into rect (kept square and centred).
void paintProgramIcon(QPainter& painter, const QRectF& rect);

// Pieces of the panes' tool-button pictures: a Game Boy cartridge seen from the front (grey
// body, cut corner, dark label) filling rect, and an arrow from one point to another whose head
// grows with its width.
void paintCartridgeFront(QPainter& painter, const QRectF& rect);
void paintArrow(QPainter& painter, QPointF from, QPointF to, const QColor& colour, double width);

}  // namespace quelmix
