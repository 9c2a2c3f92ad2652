#ifdef QUELMIX_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "core/common/AppPaths.h"

// Every test binary runs with its own settings and data folders, so no test touches the real
// user's files or sees the machine's parallel ports; the binaries of window tests run with a
// window system (offscreen unless told otherwise).
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir home;
  // The offscreen platform's own screen is 800 by 600, smaller than the designed window's place
  // needs; window tests get the screen the end-to-end tests' X server has.
  if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
    const QString config = QDir(home.path()).filePath("offscreen.json");
    QFile file(config);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") > 0) {
      file.close();
      setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit().constData(), 1);
    }
  }
  setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toLocal8Bit().constData(), 1);
  // The kernel's list of parallel ports is the test's: none unless a test (or the test that
  // started this one) names one.
  setenv("QUELMIX_PARPORT_PROC", QDir(home.path()).filePath("parport").toLocal8Bit().constData(), 0);
  TestApplication app(argc, argv);
  quelmix::AppPaths::setDataDir(QDir(home.path()).filePath("programdir"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
