/*
 * Builds time-stamped save paths without creating the file, and trims a folder to a given count of
 * them.
 */
#include "cart/SramSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quelmix::SramSnapshot {

QString NewPath(const QString& dir, const QDateTime& now) {
  const QString stem = QDir(dir).filePath("sram-" + now.toString("yyyyMMdd-HHmmss-zzz"));
  QString path = stem + ".sav";
  // A taken name tries -1, then -2, until one is free.
  for (int n = 1; QFileInfo::exists(path); ++n) path = stem + "-" + QString::number(n) + ".sav";
  return path;
}

void Prune(const QString& dir, int keep) {
  // The names sort by time.
  QStringList names = QDir(dir).entryList({"sram-*.sav"}, QDir::Files, QDir::Name);
  // Five files with keep 3: i takes 0 and 1, so three stay.
  for (int i = 0; i + keep < names.size(); ++i) QFile::remove(QDir(dir).filePath(names[i]));
}

}  // namespace quelmix::SramSnapshot
