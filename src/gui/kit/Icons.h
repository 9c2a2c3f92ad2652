#pragma once
#include <QIcon>
#include <QImage>

class QPainter;
class QRectF;

namespace quelmix {

// The program's icon, a small Game Boy cartridge, painted rather than loaded so it stays sharp
// at every size (window icon, about box, the hicolor PNGs of the desktop entry).
QIcon programIcon();
// The same picture as an image of size x size pixels, transparent around the cartridge.
QImage programIconImage(int size);
// Paints the cartridge into rect (kept square and centred).
void paintProgramIcon(QPainter& painter, const QRectF& rect);

}  // namespace quelmix
