#include "core/common/LockFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <QDeadlineTimer>
#include <algorithm>
#include <utility>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quelmix {

LockFile::LockFile(QString path) : path_(std::move(path)) {}

LockFile::~LockFile() { unlock(); }

bool LockFile::holder(qint64* pid, QString* program) const {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = file.read(4096).split('\n');
  bool ok = false;
  const qint64 id = lines.value(0).toLongLong(&ok);
  if (!ok || id <= 0 || lines.size() < 2) return false;
  *pid = id;
  *program = QString::fromUtf8(lines.value(1));
  return true;
}

#ifdef Q_OS_WIN

LockFile::Result LockFile::tryLock(int waitMs) {
  lock_ = std::make_unique<QLockFile>(path_);
  if (lock_->tryLock(waitMs)) return Result::Locked;
  const bool held = lock_->error() == QLockFile::LockFailedError;
  lock_.reset();
  if (held) return Result::Held;
  error_ = "the lock file cannot be made";
  return Result::CannotMake;
}

void LockFile::unlock() { lock_.reset(); }

bool LockFile::isLocked() const { return lock_ && lock_->isLocked(); }

#else

namespace {

bool sameFile(int fd, const QByteArray& path) {
  struct stat open {
  }, named{};
  return fstat(fd, &open) == 0 && stat(path.constData(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// The lines QLockFile writes, so that it and a user can tell who holds the lock.
QByteArray holderLines() {
  return QByteArray::number(qint64(getpid())) + '\n' +
         QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).fileName().toUtf8() + '\n' +
         QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() +
         '\n';
}

// A file of a lock that no living program holds goes (QLockFile's ".rmlock", which it takes
// while it removes a lock it found stale, and leaves behind when it is killed meanwhile).
void removeIfUnheld(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path)) unlink(path.constData());
  close(fd);
}

}  // namespace

LockFile::Result LockFile::tryOnce() {
  const QByteArray path = QFile::encodeName(path_);
  int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // One that another user of a shared folder left: it can still be locked, only not written.
  const int openError = errno;
  if (fd < 0 && openError == EACCES) fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error_ = QString::fromLocal8Bit(std::strerror(openError));
    return Result::CannotMake;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    close(fd);
    if (why == EWOULDBLOCK || why == EINTR) return Result::Held;
    error_ = QString::fromLocal8Bit(std::strerror(why));
    return Result::CannotMake;
  }
  // Its holder let it go (and removed it) between the open and the flock: the lock is the file
  // that is there now.
  if (!sameFile(fd, path)) {
    close(fd);
    return Result::Held;
  }
  // Whatever a program that held it before wrote is stale now. A failed write leaves the lock
  // held all the same: the lines only tell who holds it.
  const QByteArray lines = holderLines();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, lines.constData(), size_t(lines.size()), 0) != lines.size()) {
  }
  fd_ = fd;
  removeIfUnheld(path + ".rmlock");
  return Result::Locked;
}

LockFile::Result LockFile::tryLock(int waitMs) {
  if (fd_ >= 0) return Result::Locked;
  const QDeadlineTimer deadline(waitMs);
  int pause = 5;
  for (;;) {
    const Result result = tryOnce();
    if (result != Result::Held || deadline.hasExpired()) return result;
    QThread::msleep(ulong(std::min<qint64>(pause, std::max<qint64>(1, deadline.remainingTime()))));
    pause = std::min(pause * 2, 100);
  }
}

void LockFile::unlock() {
  if (fd_ < 0) return;
  // Removed while still held: a program that opened it meanwhile finds, once it has the flock,
  // that the file is no longer the lock, and tries again.
  const QByteArray path = QFile::encodeName(path_);
  if (sameFile(fd_, path)) unlink(path.constData());
  close(fd_);
  fd_ = -1;
}

bool LockFile::isLocked() const { return fd_ >= 0; }

#endif

}  // namespace quelmix
