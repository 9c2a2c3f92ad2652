#pragma once
// A small tmpfs mounted for one test: a disk that is really full, or really read-only. Root can
// write through any permission bits, so only the file system itself can refuse a write. Needs
// the right to mount (root in CI); Reason() says why not when it is missing.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace quelmix::test {

class ScratchMount {
public:
  ScratchMount(const QString& path, qint64 bytes) : path_(path), size_("size=" + std::to_string(bytes)) {
    QDir().mkpath(path);
    if (::mount("tmpfs", native(), "tmpfs", MS_NOSUID | MS_NODEV, size_.c_str()) == 0)
      mounted_ = true;
    else
      reason_ = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) +
                "); this needs root with CAP_SYS_ADMIN";
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(native(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  QString file(const QString& name) const { return QDir(path_).filePath(name); }

  bool makeReadOnly() {
    return ::mount("tmpfs", native(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, size_.c_str()) == 0;
  }

  // Fills the disk with one file until no more than leave bytes are free.
  bool fillLeaving(qint64 leave) {
    QFile filler(file(".filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray block(4096, '\0');
    while (free() > leave)
      if (filler.write(block) != block.size()) break;
    return free() <= leave;
  }

  qint64 free() const {
    struct statvfs s {};
    if (::statvfs(native(), &s) != 0) return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
  }

private:
  const char* native() const {
    native_ = QFile::encodeName(path_);
    return native_.constData();
  }

  QString path_;
  std::string size_;
  bool mounted_ = false;
  std::string reason_;
  mutable QByteArray native_;
};

}  // namespace quelmix::test
