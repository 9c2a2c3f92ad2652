#ifdef QUELMIX_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "common/AppPaths.h"

// Every test binary runs with its own settings and data folders, so no test touches the real
// user's files or sees the machine's parallel ports; the binaries of window tests run with a
// window system (offscreen unless told otherwise).
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir home;
  setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toLocal8Bit().constData(), 1);
  // The kernel's list of parallel ports is the test's: none unless a test (or the test that
  // started this one) names one.
  setenv("QUELMIX_PARPORT_PROC", QDir(home.path()).filePath("parport").toLocal8Bit().constData(), 0);
  TestApplication app(argc, argv);
  quelmix::AppPaths::SetDataDir(QDir(home.path()).filePath("programdir"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
