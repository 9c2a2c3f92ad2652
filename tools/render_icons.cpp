// Renders the program icon as PNG files for the freedesktop icon theme:
//   render_icons OUTDIR SIZE...   writes OUTDIR/<N>x<N>/apps/quelmix.png for every size.
// The drawing is the one in data/icons/quelmix.svg (same 256-unit coordinates), so the
// bitmap sizes and the scalable icon look alike.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

namespace {

// A Game Boy cartridge seen from the front: grey body with the cut corner, grip ridges, a
// recessed label and the edge contacts. Small sizes drop the details that would only blur.
void DrawCartridge(QPainter& p, int size) {
  p.setRenderHint(QPainter::Antialiasing);
  const double scale = size / 256.0;
  p.scale(scale, scale);
  // Keep outlines at least one device pixel wide.
  auto units = [scale](double w) { return std::max(w, 1.0 / scale); };
  const bool detailed = size >= 32;

  QPainterPath body;
  body.moveTo(56, 16);
  body.lineTo(184, 16);
  body.lineTo(216, 48);
  body.lineTo(216, 224);
  body.quadTo(216, 240, 200, 240);
  body.lineTo(56, 240);
  body.quadTo(40, 240, 40, 224);
  body.lineTo(40, 32);
  body.quadTo(40, 16, 56, 16);
  QLinearGradient bodyFill(0, 16, 0, 240);
  bodyFill.setColorAt(0, QColor(0xc4, 0xc4, 0xce));
  bodyFill.setColorAt(1, QColor(0x8e, 0x8e, 0x9c));
  p.setPen(QPen(QColor(0x3d, 0x3d, 0x4a), units(8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(bodyFill);
  p.drawPath(body);

  if (detailed) {
    p.setPen(QPen(QColor(0x7a, 0x7a, 0x88), units(5), Qt::SolidLine, Qt::RoundCap));
    for (int y : {34, 46, 58}) p.drawLine(QPointF(64, y), QPointF(168, y));
  }

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x6f, 0x6f, 0x7d));
  p.drawRoundedRect(QRectF(60, 72, 136, 124), 10, 10);

  p.setBrush(QColor(0xf4, 0xd3, 0x5e));
  p.drawRoundedRect(QRectF(68, 80, 120, 108), 6, 6);
  p.setBrush(QColor(0xee, 0x6c, 0x4d));
  QPainterPath stripe;
  stripe.addRoundedRect(QRectF(68, 80, 120, 24), 6, 6);
  stripe.addRect(QRectF(68, 92, 120, 12));
  p.drawPath(stripe.simplified());

  // The initial on the label: a ring with a tail.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x29, 0x32, 0x41), units(detailed ? 12 : 20), Qt::SolidLine, Qt::RoundCap));
  p.drawEllipse(QPointF(126, 144), 26, 26);
  p.drawLine(QPointF(140, 158), QPointF(162, 180));

  if (detailed) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd4, 0xa6, 0x40));
    for (int x = 64; x < 196; x += 16) p.drawRect(QRectF(x, 212, 8, 18));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: render_icons OUTDIR SIZE...\n");
    return 2;
  }
  // Drawing needs no window system; keep a build machine without a display working.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 8 || size > 1024) {
      std::fprintf(stderr, "render_icons: bad size '%s'\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      DrawCartridge(painter, size);
    }
    const QString dir = QString("%1/%2x%2/apps").arg(outDir).arg(size);
    const QString file = dir + "/quelmix.png";
    if (!QDir().mkpath(dir) || !image.save(file, "PNG")) {
      std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
