// quelmix_bench_window DATA_DIR ROM_FOLDER GAMES: the real main window, offscreen, whose
// directory pane starts in ROM_FOLDER as a saved setting makes it do, so that the game list
// reads it at start-up. Exits 0 once the list has shown GAMES games and the window has closed
// again; the caller reads the peak memory of the whole run.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdlib>
#include <unistd.h>

#include "common/AppPaths.h"
#include "common/RegIniFile.h"
#include "app/UfrmMain.h"
#include "library/UfrmGames.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  alarm(300);  // a window that never finishes must not hold the benchmark up
  const QString dataDir = QString::fromLocal8Bit(argv[1]);
  const QString folder = QString::fromLocal8Bit(argv[2]);
  const std::size_t games = std::strtoul(argv[3], nullptr, 10);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", QDir(dataDir).filePath("config").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", QDir(dataDir).filePath("data").toLocal8Bit().constData(), 1);
  setenv("XDG_RUNTIME_DIR", dataDir.toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("Quelmix");
  quelmix::AppPaths::SetDataDir(dataDir);
  {
    quelmix::TRegIniFile settings(quelmix::AppPaths::SettingsFile());
    settings.WriteString("DIRECTORY", "CurrentDir", folder);
    settings.Flush();
  }
  bool shown = false;
  {
    quelmix::TfrmMain window;
    window.resize(1280, 900);
    window.show();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      if (window.frmGames && window.frmGames->GameRecords.size() == games) {
        shown = true;
        break;
      }
    }
    // A few more turns: the list paints its rows, the wait window goes.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    window.close();
  }
  return shown ? 0 : 1;
}
