#include "core/cart/SramSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quelmix::SramSnapshot {

QString newPath(const QString& dir, const QDateTime& now) {
  const QString stem = QDir(dir).filePath("sram-" + now.toString("yyyyMMdd-HHmmss-zzz"));
  QString path = stem + ".sav";
  for (int n = 1; QFileInfo::exists(path); ++n) path = stem + "-" + QString::number(n) + ".sav";
  return path;
}

QString newest(const QString& dir) {
  // By when it was written, as Prune keeps them.
  const QFileInfoList files = QDir(dir).entryInfoList({"sram-*.sav"}, QDir::Files, QDir::Time);
  return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

void prune(const QString& dir, const QString& justTaken, int keep) {
  // By when each was written, newest first: names come from the local clock, which may have been
  // ahead once or changed its time zone.
  const QFileInfoList files = QDir(dir).entryInfoList({"sram-*.sav"}, QDir::Files, QDir::Time);
  const QString taken = QFileInfo(justTaken).absoluteFilePath();
  int kept = 0;
  for (const QFileInfo& file : files) {
    if (file.absoluteFilePath() == taken) continue;
    if (++kept + (taken.isEmpty() ? 0 : 1) > keep) QFile::remove(file.absoluteFilePath());
  }
}

}  // namespace quelmix::SramSnapshot
