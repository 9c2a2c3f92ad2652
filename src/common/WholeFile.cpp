#include "common/WholeFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmix {

namespace {
QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }
}  // namespace

WholeFile::WholeFile(const QString& path, Durability durability) : path_(path), durability_(durability) {}

WholeFile::~WholeFile() { Discard(); }

void WholeFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.isEmpty()) ::unlink(QFile::encodeName(temp_).constData());
  temp_.clear();
}

bool WholeFile::Fail(int errnoValue) {
  error_ = ErrnoText(errnoValue);
  failed_ = true;
  return false;
}

bool WholeFile::Open() {
  Discard();
  failed_ = false;
  error_.clear();
  const QFileInfo info(path_);
  target_ = info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
  const QByteArray target = QFile::encodeName(target_);
  struct stat st {};
  const bool exists = ::stat(target.constData(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Fail(EISDIR);
  inPlace_ = exists && !S_ISREG(st.st_mode);
  if (inPlace_) {
    fd_ = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd_ >= 0 ? true : Fail(errno);
  }
  const QFileInfo t(target_);
  QByteArray pattern = QFile::encodeName(t.absolutePath() + "/." + t.fileName() + ".XXXXXX");
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) return Fail(errno);
  temp_ = QFile::decodeName(pattern);
  // mkstemp makes the file private; give it the mode the old file had, or the usual one.
  mode_t mode = 0666;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::fchmod(fd_, mode) != 0) {
    const int e = errno;
    Discard();
    return Fail(e);
  }
  return true;
}

bool WholeFile::Write(const void* data, qint64 size) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? errno : ENOSPC);
    p += n;
    size -= n;
  }
  return true;
}

bool WholeFile::Commit() {
  if (fd_ < 0 || failed_) {
    Discard();
    return false;
  }
  if (durability_ == Durability::Synced && !inPlace_ && ::fdatasync(fd_) != 0) {
    const int e = errno;
    Discard();
    return Fail(e);
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    const int e = errno;
    Discard();
    return Fail(e);
  }
  if (inPlace_) return true;
  if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0) {
    const int e = errno;
    Discard();
    return Fail(e);
  }
  temp_.clear();
  return true;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error, WholeFile::Durability durability) {
  WholeFile file(path, durability);
  const bool ok = file.Open() && file.Write(bytes.constData(), bytes.size()) && file.Commit();
  if (!ok && error) *error = file.ErrorString();
  return ok;
}

}  // namespace quelmix
