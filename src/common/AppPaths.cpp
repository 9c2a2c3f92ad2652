/*
 * Works out afresh on each call where data and settings go: an override comes first, then the
 * executable's folder, then the per-user folders. Nothing is cached, so a setter changes later
 * answers, while paths already handed out stay as they were.
 */
#include "common/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quelmix::AppPaths {

namespace {
QString& DataOverride() {
  static QString dir;
  return dir;
}
QString& ExeOverride() {
  static QString dir;
  return dir;
}

QString ExecutableDir() {
  if (!ExeOverride().isEmpty()) return ExeOverride();
  // Qt knows the binary's folder only once the application object exists; before that the current
  // directory stands in, so the answer can change during startup.
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QDir::currentPath();
}

QString HomeFolder(const char* xdgVar, const char* fallback) {
  const QByteArray xdg = qgetenv(xdgVar);
  // With XDG_DATA_HOME=/srv/d this gives /srv/d/Quelmix; the fallback already carries the
  // program's folder name.
  if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg) + "/Quelmix";
  return QDir::homePath() + fallback;
}
}  // namespace

// Made absolute now, so a later change of working directory does not move the data. Empty must
// stay empty: QDir would turn it into the current directory and the override could not be cleared.
void SetDataDir(const QString& dir) { DataOverride() = dir.isEmpty() ? QString() : QDir(dir).absolutePath(); }
void SetExecutableDir(const QString& dir) { ExeOverride() = dir; }

bool RunningInstalled() {
  if (!DataOverride().isEmpty()) return false;
  // The desktop entry beside the bin folder marks an install tree. Root can write /usr/bin and a
  // user ~/.local/bin, yet the program's files do not belong among the programs there.
  const QString exeDir = ExecutableDir();
  return !QFileInfo(exeDir).isWritable() ||
         QFileInfo::exists(exeDir + "/../share/applications/quelmix.desktop");
}

QString DataDir() {
  QString dir;
  if (!DataOverride().isEmpty())
    dir = DataOverride();
  else if (!RunningInstalled())
    dir = ExecutableDir();
  else
    dir = HomeFolder("XDG_DATA_HOME", "/.local/share/Quelmix");
  QDir().mkpath(dir);
  return QDir::cleanPath(dir);
}

QString DataFile(const QString& name) { return DataDir() + "/" + name; }

QString SettingsFile() {
  if (!RunningInstalled()) return DataFile("Quelmix.ini");
  const QString dir = HomeFolder("XDG_CONFIG_HOME", "/.config/Quelmix");
  QDir().mkpath(dir);
  return dir + "/Quelmix.ini";
}

}  // namespace quelmix::AppPaths
