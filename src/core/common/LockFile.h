#pragma once
#include <QString>
#include <memory>

class QLockFile;

namespace quelmix {

// A lock between programs on one file of the user's (the game cache, the virtual card), kept as
// the file PATH beside it. Holding the lock is holding an flock(2) on the file at PATH: the system
// lets go of it the moment its holder ends, however it ends, so a file that a killed program left
// behind (naming a dead process, empty, garbled, or with a ".rmlock" beside it from an older
// version) is taken over at once, while one a live program holds makes the others wait.
// The file names its holder in the lines QLockFile writes (process id, program, host, ...), and
// programs that lock it with QLockFile exclude this one and are excluded by it.
class LockFile {
public:
  enum class Result {
    Locked,
    Held,       // another program held it for the whole wait
    CannotMake  // no lock file could be made or locked there (ErrorString says why)
  };

  explicit LockFile(QString path);
  ~LockFile();  // lets go
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Takes the lock, waiting at most waitMs for a program that holds it.
  Result tryLock(int waitMs);
  void unlock();
  bool isLocked() const;

  // After Held: who holds it, as its file says; false when the file names no one (yet).
  bool holder(qint64* pid, QString* program) const;
  QString errorString() const { return error_; }

private:
  QString path_;
  QString error_;
#ifdef Q_OS_WIN
  std::unique_ptr<QLockFile> lock_;
#else
  Result tryOnce();
  int fd_ = -1;
#endif
};

}  // namespace quelmix
