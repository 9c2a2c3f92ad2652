#include "common/WholeFile.h"

#include "common/LocalFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quelmix {

namespace {

// ---- The two steps Qt has no public call for: data to the disk, and a rename over a file ----

bool SyncToDisk(QFile& file, QString* why) {
#ifdef Q_OS_WIN
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())))) return true;
  *why = qt_error_string(int(GetLastError()));
  return false;
#else
#ifdef Q_OS_LINUX
  const int synced = ::fdatasync(file.handle());
#else
  const int synced = ::fsync(file.handle());
#endif
  if (synced == 0) return true;
  *why = qt_error_string(errno);
  return false;
#endif
}

bool ReplaceFile(const QString& from, const QString& to, QString* why) {
#ifdef Q_OS_WIN
  if (MoveFileExW(reinterpret_cast<const wchar_t*>(QFileInfo(from).absoluteFilePath().utf16()),
                  reinterpret_cast<const wchar_t*>(QFileInfo(to).absoluteFilePath().utf16()),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  *why = qt_error_string(int(GetLastError()));
  return false;
#else
  // The target's name keeps its bytes, also where they are not UTF-8 (LocalFiles.h).
  if (::rename(EncodeLocalName(from).constData(), EncodeLocalName(to).constData()) == 0) return true;
  *why = qt_error_string(errno);
  return false;
#endif
}

// ---- Temporaries under way, for a signal handler ----
// Fixed slots of plain bytes and lock-free flags: the handler may run at any instruction of any
// thread, so it can only read what is already complete and call unlink.

constexpr int kLiveSlots = 16;
constexpr qsizetype kSlotBytes = 4096;
enum SlotState { kFree, kFilling, kLive };
struct LiveSlot {
  std::atomic<int> state{kFree};
  char path[kSlotBytes];
};
LiveSlot g_live[kLiveSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// A slot holding path; -1 when all are taken or the name is too long (the temporary is then only
// removed by the writer itself).
int AddLive(const QString& path) {
  const QByteArray native = EncodeLocalName(path);
  if (native.size() >= kSlotBytes) return -1;
  for (int i = 0; i < kLiveSlots; ++i) {
    int expected = kFree;
    if (!g_live[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_live[i].path, native.constData(), size_t(native.size()) + 1);
    g_live[i].state.store(kLive);
    return i;
  }
  return -1;
}

void DropLive(int& slot) {
  if (slot >= 0) g_live[slot].state.store(kFree);
  slot = -1;
}

extern "C" void RemoveLiveAndRaise(int signal) {
  for (LiveSlot& slot : g_live)
    if (slot.state.load() == kLive) {
#ifdef Q_OS_WIN
      _unlink(slot.path);
#else
      ::unlink(slot.path);
#endif
    }
#ifdef Q_OS_WIN
  std::signal(signal, SIG_DFL);
#endif
  // The default action is back in place (SA_RESETHAND): the signal, delivered again once this
  // handler returns, ends the program as it would have without us.
  std::raise(signal);
}

QString RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString text;
  for (int i = 0; i < 6; ++i) text += QChar(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
  return text;
}

constexpr QFileDevice::Permissions kNewFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther;

}  // namespace

void RemoveTemporariesOnInterrupt() {
#ifdef Q_OS_WIN
  for (int signal : {SIGINT, SIGTERM, SIGBREAK})
    if (std::signal(signal, RemoveLiveAndRaise) == SIG_IGN) std::signal(signal, SIG_IGN);
#else
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveLiveAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
#endif
}

WholeFile::WholeFile(const QString& path, Durability durability) : path_(path), durability_(durability) {}

WholeFile::~WholeFile() { Discard(); }

void WholeFile::Discard() {
  const bool temporary = out_.isOpen() && !inPlace_;
  out_.close();
  if (temporary) out_.remove();
  DropLive(liveSlot_);
}

bool WholeFile::Fail(const QString& why) {
  error_ = why;
  failed_ = true;
  return false;
}

bool WholeFile::Open() {
  Discard();
  failed_ = false;
  inPlace_ = false;
  error_.clear();
  if (HoldsRawBytes(path_)) {
    // QFileInfo would turn the bytes that are not UTF-8 into replacement characters: keep the
    // name as given. Qt cannot read such a file's mode either, so it gets a new file's mode.
    target_ = QDir::isAbsolutePath(path_) ? path_ : QDir::currentPath() + "/" + path_;
    const qsizetype slash = target_.lastIndexOf('/');
    return OpenTemporary(target_.left(slash), target_.mid(slash + 1), false);
  }
  const QFileInfo given(path_);
  target_ = given.isSymLink() && given.exists() ? given.canonicalFilePath() : given.absoluteFilePath();
  const QFileInfo target(target_);
  if (target.isDir()) return Fail(qt_error_string(EISDIR));
  if (target.exists() && !target.isFile()) return OpenInPlace(path_);
  if (target.exists() && !target.isWritable()) return Fail(qt_error_string(EACCES));
  if (target.exists() && !QFileInfo(target.absolutePath()).isWritable()) return OpenInPlace(target_);
  return OpenTemporary(target.absolutePath(), target.fileName(), target.exists());
}

bool WholeFile::OpenInPlace(const QString& path) {
  inPlace_ = true;
  out_.setFileName(path);
  if (!out_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return Fail(out_.errorString());
  return true;
}

bool WholeFile::OpenTemporary(const QString& folder, const QString& name, bool replacing) {
  // The replacement keeps the old file's mode; a new file gets the usual one (the umask applies).
  const QFileDevice::Permissions mode = replacing ? QFile::permissions(target_) : kNewFilePermissions;
  // The name is listed before the file exists, so no moment passes with a temporary that an
  // interrupt would leave behind.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Qt cannot create a name that is not UTF-8: such a target's temporary gets a plain name.
    const QString temp = folder + "/." + (HoldsRawBytes(name) ? QString("quelmix") : name) + "." + RandomSuffix();
    liveSlot_ = AddLive(temp);
    out_.setFileName(temp);
    if (out_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, mode)) {
      if (replacing && !out_.setPermissions(mode)) {
        const QString why = out_.errorString();
        Discard();
        return Fail(why);
      }
      return true;
    }
    DropLive(liveSlot_);
    if (!QFileInfo::exists(temp)) return Fail(out_.errorString());
  }
  return Fail(qt_error_string(EEXIST));
}

bool WholeFile::Write(const void* data, qint64 size) {
  if (!out_.isOpen() || failed_) return false;
  if (out_.write(static_cast<const char*>(data), size) != size) return Fail(out_.errorString());
  return true;
}

bool WholeFile::Commit() {
  if (!out_.isOpen() || failed_) {
    Discard();
    return false;
  }
  QString why;
  if (durability_ == Durability::Synced && !inPlace_ && !SyncToDisk(out_, &why)) {
    Discard();
    return Fail(why);
  }
  const QString temp = out_.fileName();
  out_.close();
  if (out_.error() != QFileDevice::NoError) {
    why = out_.errorString();
    if (!inPlace_) out_.remove();
    DropLive(liveSlot_);
    return Fail(why);
  }
  if (inPlace_) return true;
  if (!ReplaceFile(temp, target_, &why)) {
    out_.remove();
    DropLive(liveSlot_);
    return Fail(why);
  }
  DropLive(liveSlot_);
  return true;
}

ScratchFile::ScratchFile(const QString& folder, const QString& prefix, const QString& suffix)
    : folder_(folder), prefix_(prefix), suffix_(suffix), path_(QDir(folder).filePath(prefix + "XXXXXX" + suffix)) {}

ScratchFile::~ScratchFile() {
  if (created_) QFile::remove(path_);
  DropLive(liveSlot_);
}

bool ScratchFile::Create() {
  if (created_) return true;
  QDir().mkpath(folder_);
  // Listed before it exists, as the temporaries of a WholeFile are.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path = QDir(folder_).filePath(prefix_ + RandomSuffix() + suffix_);
    liveSlot_ = AddLive(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kNewFilePermissions)) {
      path_ = path;
      created_ = true;
      return true;
    }
    DropLive(liveSlot_);
    if (!QFileInfo::exists(path)) {
      error_ = file.errorString();
      return false;
    }
  }
  error_ = qt_error_string(EEXIST);
  return false;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error, WholeFile::Durability durability) {
  WholeFile file(path, durability);
  const bool ok = file.Open() && file.Write(bytes.constData(), bytes.size()) && file.Commit();
  if (!ok && error) *error = file.ErrorString();
  return ok;
}

}  // namespace quelmix
