#include "core/common/WholeFile.h"

#include "core/common/LocalFiles.h"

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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quelmix {

namespace {

// ---- The two steps Qt has no public call for: data to the disk, and a rename over a file ----

bool syncToDisk(QFile& file, QString* why) {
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

bool replaceFile(const QByteArray& from, const QByteArray& to, QString* why) {
#ifdef Q_OS_WIN
  if (MoveFileExW(reinterpret_cast<const wchar_t*>(QFileInfo(decodeLocalName(from)).absoluteFilePath().utf16()),
                  reinterpret_cast<const wchar_t*>(QFileInfo(decodeLocalName(to)).absoluteFilePath().utf16()),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  *why = qt_error_string(int(GetLastError()));
  return false;
#else
  // The target's name keeps its bytes, also where they are not UTF-8 (LocalFiles.h).
  if (::rename(from.constData(), to.constData()) == 0) return true;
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
int addLive(const QString& path) {
  const QByteArray native = encodeLocalName(path);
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

void dropLive(int& slot) {
  if (slot >= 0) g_live[slot].state.store(kFree);
  slot = -1;
}

extern "C" void removeLiveAndRaise(int signal) {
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

QString randomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString text;
  for (int i = 0; i < 6; ++i) text += QChar(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
  return text;
}

#ifdef Q_OS_WIN
constexpr QFileDevice::Permissions kNewFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                         QFileDevice::ReadOther | QFileDevice::WriteOther;
#endif

const char* const kNotRegular = "not a regular file";

// The longest name a folder entry may have on the usual file systems, in bytes.
constexpr qsizetype kNameMax = 255;

// ".NAME.xxxxxx" beside the target, so a temporary left by a power cut says whose it was; a name
// too long for that gets a short one of the writer's own, so every name the file system allows
// can be written.
QByteArray temporaryName(const QByteArray& name) {
  const QByteArray random = randomSuffix().toLatin1();
  if (name.size() + 2 + random.size() <= kNameMax) return "." + name + "." + random;
  return ".quelmix-" + random;
}

void removeNative(const QByteArray& path) {
  if (path.isEmpty()) return;
#ifdef Q_OS_WIN
  QFile::remove(decodeLocalName(path));
#else
  ::unlink(path.constData());
#endif
}

// The system's text for a write that failed; Qt's own when it has one.
QString writeError(const QFile& file) {
  const QString text = file.errorString();
  return text.isEmpty() || text == QLatin1String("Unknown error") ? qt_error_string(errno) : text;
}

#ifndef Q_OS_WIN
// The file that path names once every link at its end is followed; a link to nothing leads to
// the file it would name. False with why after too many links (a loop).
bool followLinks(QByteArray path, QByteArray* target, QString* why) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
    ssize_t got = 0;
    while ((got = ::readlink(path.constData(), link.data(), size_t(link.size()))) >= link.size())
      link.resize(link.size() * 2);
    if (got < 0) {
      *why = qt_error_string(errno);
      return false;
    }
    link.truncate(got);
    if (link.startsWith('/')) {
      path = link;
    } else {
      const qsizetype slash = path.lastIndexOf('/');
      path = slash < 0 ? link : path.left(slash + 1) + link;
    }
  }
  *why = qt_error_string(ELOOP);
  return false;
}
#endif

}  // namespace

void removeTemporariesOnInterrupt() {
#ifdef Q_OS_WIN
  for (int signal : {SIGINT, SIGTERM, SIGBREAK})
    if (std::signal(signal, removeLiveAndRaise) == SIG_IGN) std::signal(signal, SIG_IGN);
#else
  // SIGPIPE: a reader that went away (backup - | head) ends the program as it would, silently.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeLiveAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
#endif
}

WholeFile::WholeFile(const QString& path, Durability durability) : path_(path), durability_(durability) {}

WholeFile::~WholeFile() { discard(); }

void WholeFile::discard() {
  const bool temporary = out_.isOpen() && !inPlace_;
  out_.close();
  if (temporary) removeNative(temp_);
  dropLive(liveSlot_);
}

bool WholeFile::fail(const QString& why) {
  error_ = why;
  failed_ = true;
  return false;
}

#ifdef Q_OS_WIN

bool WholeFile::open() {
  discard();
  failed_ = false;
  inPlace_ = false;
  error_.clear();
  const QFileInfo given(path_);
  target_ = given.isSymLink() && given.exists() ? given.canonicalFilePath() : given.absoluteFilePath();
  const QFileInfo target(target_);
  if (target.isDir()) return fail(qt_error_string(EISDIR));
  if (target.exists() && !target.isFile()) return fail(kNotRegular);
  if (target.exists() && !target.isWritable()) return fail(qt_error_string(EACCES));
  if (target.exists() && !QFileInfo(target.absolutePath()).isWritable()) return openInPlace();
  targetNative_ = encodeLocalName(target_);
  return openTemporary(encodeLocalName(target.absolutePath()), encodeLocalName(target.fileName()),
                       target.exists() ? 0 : -1);
}

bool WholeFile::openInPlace() {
  inPlace_ = true;
  out_.setFileName(target_);
  if (!out_.open(QIODevice::WriteOnly | QIODevice::truncate | QIODevice::Unbuffered)) return fail(out_.errorString());
  return true;
}

bool WholeFile::openTemporary(const QByteArray& folder, const QByteArray& name, int replacedMode) {
  const QFileDevice::Permissions mode = replacedMode >= 0 ? QFile::permissions(target_) : kNewFilePermissions;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString temp = decodeLocalName(folder) + "/" + decodeLocalName(temporaryName(name));
    temp_ = encodeLocalName(temp);
    liveSlot_ = addLive(temp);
    out_.setFileName(temp);
    if (out_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, mode)) return true;
    dropLive(liveSlot_);
    if (!QFileInfo::exists(temp)) return fail(out_.errorString());
  }
  return fail(qt_error_string(EEXIST));
}

#else

// One path for every name, whatever its bytes: the system's own calls on the name's bytes, as
// Qt reaches only the names that are UTF-8.
bool WholeFile::open() {
  discard();
  failed_ = false;
  inPlace_ = false;
  error_.clear();
  QString why;
  // A link is followed to the file it names (also a link to a file not there yet, as a shell's
  // "> link" would): renaming over the link would put a file in its place.
  if (!followLinks(encodeLocalName(path_), &targetNative_, &why)) return fail(why);
  target_ = decodeLocalName(targetNative_);
  const qsizetype slash = targetNative_.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : targetNative_.left(slash);
  const QByteArray name = targetNative_.mid(slash + 1);
  struct stat st {};
  if (::stat(targetNative_.constData(), &st) != 0) {
    if (errno != ENOENT) return fail(qt_error_string(errno));
    return openTemporary(folder, name, -1);
  }
  if (S_ISDIR(st.st_mode)) return fail(qt_error_string(EISDIR));
  // A device such as /dev/null or /dev/full takes the bytes where it is; a pipe or a socket
  // would be destroyed by the rename, or hold the program until someone reads it.
  if (S_ISCHR(st.st_mode)) return openInPlace();
  if (!S_ISREG(st.st_mode)) return fail(kNotRegular);
  if (::faccessat(AT_FDCWD, targetNative_.constData(), W_OK, AT_EACCESS) != 0) return fail(qt_error_string(errno));
  // Where no temporary can be made beside it, or a rename may not replace it (a folder with the
  // sticky bit, as /tmp, and a file of another user), a writable file is written where it is.
  struct stat dir {};
  const bool stickyForUs = ::stat(folder.constData(), &dir) == 0 && (dir.st_mode & S_ISVTX) &&
                           st.st_uid != ::geteuid() && dir.st_uid != ::geteuid() && ::geteuid() != 0;
  if (stickyForUs || ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0) return openInPlace();
  return openTemporary(folder, name, int(st.st_mode & 07777));
}

bool WholeFile::openInPlace() {
  inPlace_ = true;
  const int fd = ::open(targetNative_.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(qt_error_string(errno));
  if (!out_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return fail(out_.errorString());
  }
  return true;
}

bool WholeFile::openTemporary(const QByteArray& folder, const QByteArray& name, int replacedMode) {
  // The replacement keeps the old file's mode; a new file gets the usual one (the umask applies).
  const bool replacing = replacedMode >= 0;
  const mode_t mode = replacing ? mode_t(replacedMode) : mode_t(0666);
  // The name is listed before the file exists, so no moment passes with a temporary that an
  // interrupt would leave behind.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = (folder.endsWith('/') ? folder : folder + '/') + temporaryName(name);
    liveSlot_ = addLive(decodeLocalName(temp_));
    const int fd = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
      const int error = errno;
      dropLive(liveSlot_);
      if (error == EEXIST) continue;
      return fail(qt_error_string(error));
    }
    if (replacing && ::fchmod(fd, mode) != 0) {
      const int error = errno;
      ::close(fd);
      removeNative(temp_);
      dropLive(liveSlot_);
      return fail(qt_error_string(error));
    }
    if (!out_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      removeNative(temp_);
      dropLive(liveSlot_);
      return fail(out_.errorString());
    }
    return true;
  }
  return fail(qt_error_string(EEXIST));
}

#endif

bool WholeFile::write(const void* data, qint64 size) {
  if (!out_.isOpen() || failed_) return false;
  if (out_.write(static_cast<const char*>(data), size) != size) return fail(writeError(out_));
  return true;
}

bool WholeFile::commit() {
  if (!out_.isOpen() || failed_) {
    discard();
    return false;
  }
  QString why;
  if (durability_ == Durability::Synced && !inPlace_ && !syncToDisk(out_, &why)) {
    discard();
    return fail(why);
  }
  out_.close();
  if (out_.error() != QFileDevice::NoError) {
    why = writeError(out_);
    if (!inPlace_) removeNative(temp_);
    dropLive(liveSlot_);
    return fail(why);
  }
  if (inPlace_) return true;
  if (!replaceFile(temp_, targetNative_, &why)) {
    removeNative(temp_);
    dropLive(liveSlot_);
    return fail(why);
  }
  dropLive(liveSlot_);
  return true;
}

ScratchFile::ScratchFile(const QString& folder, const QString& prefix, const QString& suffix, Access access)
    : folder_(folder),
      prefix_(prefix),
      suffix_(suffix),
      access_(access),
      path_(QDir(folder).filePath(prefix + "XXXXXX" + suffix)) {}

ScratchFile::~ScratchFile() {
  if (created_) removeNative(encodeLocalName(path_));
  dropLive(liveSlot_);
}

bool ScratchFile::create() {
  if (created_) return true;
  QDir().mkpath(folder_);
  // Listed before it exists, as the temporaries of a WholeFile are.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path = QDir(folder_).filePath(prefix_ + randomSuffix() + suffix_);
    liveSlot_ = addLive(path);
#ifdef Q_OS_WIN
    QFile file(path);
    const auto mode =
        access_ == Access::Private ? QFileDevice::ReadOwner | QFileDevice::WriteOwner : kNewFilePermissions;
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, mode)) {
      path_ = path;
      created_ = true;
      return true;
    }
    dropLive(liveSlot_);
    if (!QFileInfo::exists(path)) {
      error_ = file.errorString();
      return false;
    }
#else
    const int fd = ::open(encodeLocalName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          access_ == Access::Private ? 0600 : 0666);
    if (fd >= 0) {
      ::close(fd);
      path_ = path;
      created_ = true;
      return true;
    }
    const int error = errno;
    dropLive(liveSlot_);
    if (error != EEXIST) {
      error_ = qt_error_string(error);
      return false;
    }
#endif
  }
  error_ = qt_error_string(EEXIST);
  return false;
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error, WholeFile::Durability durability) {
  WholeFile file(path, durability);
  const bool ok = file.open() && file.write(bytes.constData(), bytes.size()) && file.commit();
  if (!ok && error) *error = file.errorString();
  return ok;
}

}  // namespace quelmix
