// Renders the program icon as PNG files for the freedesktop icon theme:
//   render_icons OUTDIR SIZE...   writes OUTDIR/<N>x<N>/apps/quelmix.png for every size.
// The picture is the one the program paints for its windows, so the desktop's menu and the
// window show the same cartridge; data/icons/quelmix.svg draws it again for scalable themes.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "gui/kit/Icons.h"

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
    const QString dir = QString("%1/%2x%2/apps").arg(outDir).arg(size);
    const QString file = dir + "/quelmix.png";
    if (!QDir().mkpath(dir) || !quelmix::programIconImage(size).save(file, "PNG")) {
      std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
