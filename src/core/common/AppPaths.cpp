/*
 * Decides where the program's data and settings live, creating the folder when a path is asked
 * for. The choice is made afresh on each call from the two overrides and the state of the
 * executable's folder, so a change of override affects later calls but not paths already handed
 * out.
 */
#include "core/common/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quelmix::AppPaths {

namespace {
QString& dataOverride() {
  static QString dir;
  return dir;
}
QString& exeOverride() {
  static QString dir;
  return dir;
}

QString executableDir() {
  if (!exeOverride().isEmpty()) return exeOverride();
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QDir::currentPath();
}

// The program's name is added only to the folder from the variable; fallback must already end with
// it.
QString homeFolder(const char* xdgVar, const char* fallback) {
  const QByteArray xdg = qgetenv(xdgVar);
  if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg) + "/Quelmix";
  return QDir::homePath() + fallback;
}
}  // namespace

// Made absolute now, so a later change of working directory does not move the data.
void setDataDir(const QString& dir) { dataOverride() = dir.isEmpty() ? QString() : QDir(dir).absolutePath(); }
void setExecutableDir(const QString& dir) { exeOverride() = dir; }

bool runningInstalled() {
  if (!dataOverride().isEmpty()) return false;
  // The desktop entry beside the bin folder marks an install tree. Root can write /usr/bin and a
  // user ~/.local/bin, yet the program's files do not belong among the programs there.
  const QString exeDir = executableDir();
  return !QFileInfo(exeDir).isWritable() || QFileInfo::exists(exeDir + "/../share/applications/quelmix.desktop");
}

QString dataDir() {
  QString dir;
  if (!dataOverride().isEmpty())
    dir = dataOverride();
  else if (!runningInstalled())
    dir = executableDir();
  else
    dir = homeFolder("XDG_DATA_HOME", "/.local/share/Quelmix");
  QDir().mkpath(dir);
  return QDir::cleanPath(dir);
}

QString dataFile(const QString& name) { return dataDir() + "/" + name; }

// A data folder override makes runningInstalled() false, which is how the settings follow it.
QString settingsFile() {
  if (!runningInstalled()) return dataFile("Quelmix.ini");
  const QString dir = homeFolder("XDG_CONFIG_HOME", "/.config/Quelmix");
  QDir().mkpath(dir);
  return dir + "/Quelmix.ini";
}

}  // namespace quelmix::AppPaths
