#include "cart/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quelmix {

WholeFile::WholeFile(const QString& path) : path_(path) {}

WholeFile::~WholeFile() {
  if (auto* save = dynamic_cast<QSaveFile*>(file_.get())) save->cancelWriting();
}

bool WholeFile::Open() {
  const QFileInfo info(path_);
  inPlace_ = info.exists() && !info.isFile() && !info.isDir();
  if (inPlace_)
    file_ = std::make_unique<QFile>(path_);
  else
    file_ = std::make_unique<QSaveFile>(path_);
  // Unbuffered: a short write (a full disk) shows in Write's count; a buffered flush at commit
  // would drop it silently and commit the cut file.
  return file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool WholeFile::Write(const void* data, qint64 size) {
  if (!file_ || !file_->isOpen()) return false;
  return file_->write(static_cast<const char*>(data), size) == size;
}

bool WholeFile::Commit() {
  if (!file_ || !file_->isOpen()) return false;
  if (auto* save = dynamic_cast<QSaveFile*>(file_.get())) return save->commit();
  const bool flushed = file_->flush();
  file_->close();
  return flushed && file_->error() == QFileDevice::NoError;
}

}  // namespace quelmix
