#include "core/common/LocalFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quelmix {

namespace {

constexpr char16_t kRawByte = 0xDC00;  // + a byte from 0x80 to 0xFF

// A kept byte is a lone low surrogate: the same code unit after a high surrogate is half of a
// character beyond the Basic Multilingual Plane (U+F38F3 ends in U+DCF3), which is no kept byte.
bool isRawByte(QStringView text, qsizetype i) {
  const char16_t c = text[i].unicode();
  return c >= kRawByte + 0x80 && c <= kRawByte + 0xFF && (i == 0 || !text[i - 1].isHighSurrogate());
}

}  // namespace

#ifdef Q_OS_UNIX

namespace {

// The length of the UTF-8 sequence at p (strict: no overlong form, no surrogate, nothing past
// U+10FFFF), or 0 when the bytes there are not one.
qsizetype utf8Sequence(const unsigned char* p, qsizetype left) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  qsizetype n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < n || p[1] < low || p[1] > high) return 0;
  for (qsizetype i = 2; i < n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

}  // namespace

QString decodeLocalName(QByteArrayView bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype size = bytes.size();
  QString out;
  qsizetype i = 0, run = 0;  // run: where the bytes not yet decoded start
  while (i < size) {
    const qsizetype n = utf8Sequence(p + i, size - i);
    if (n > 0) {
      i += n;
      continue;
    }
    out += QString::fromUtf8(bytes.sliced(run, i - run));
    out += QChar(char16_t(kRawByte + p[i]));
    run = ++i;
  }
  if (run == 0) return QString::fromUtf8(bytes);
  out += QString::fromUtf8(bytes.sliced(run));
  return out;
}

QByteArray encodeLocalName(const QString& path) {
  if (!holdsRawBytes(path)) return QFile::encodeName(path);
  QByteArray out;
  qsizetype run = 0;
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (!isRawByte(path, i)) continue;
    out += QStringView(path).sliced(run, i - run).toUtf8();
    out += char(path[i].unicode() - kRawByte);
    run = i + 1;
  }
  out += QStringView(path).sliced(run).toUtf8();
  return out;
}

bool openLocalFile(QFile& file, const QString& path, LocalOpen kind, QString* why) {
  const int fd = ::open(encodeLocalName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (kind == LocalOpen::RegularOnly && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    if (why) *why = QStringLiteral("not a regular file");
    ::close(fd);
    return false;
  }
  // The descriptor was opened without blocking only so that the open cannot hang.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Unbuffered: a header read takes the bytes it asks for, not a buffer of 16 KB.
  if (file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) return true;
  if (why) *why = file.errorString();
  ::close(fd);
  return false;
}

bool isLocalFile(const QString& path) {
  struct stat st {};
  return ::stat(encodeLocalName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isLocalDirectory(const QString& path) {
  struct stat st {};
  return ::stat(encodeLocalName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool localPathExists(const QString& path) {
  struct stat st {};
  return ::stat(encodeLocalName(path).constData(), &st) == 0;
}

std::vector<LocalEntry> listLocalDirectory(const QString& directory) {
  std::vector<LocalEntry> entries;
  DIR* dir = ::opendir(encodeLocalName(directory).constData());
  if (!dir) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArrayView name(entry->d_name);
    if (name == "." || name == "..") continue;
    LocalEntry::Kind kind = entry->d_type == DT_DIR   ? LocalEntry::Directory
                            : entry->d_type == DT_REG ? LocalEntry::File
                                                      : LocalEntry::Other;
    // Links and file systems that do not give the type: ask, following links as an open would.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      kind = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 ? LocalEntry::Other
             : S_ISDIR(st.st_mode)                               ? LocalEntry::Directory
             : S_ISREG(st.st_mode)                               ? LocalEntry::File
                                                                 : LocalEntry::Other;
    }
    entries.push_back(LocalEntry{decodeLocalName(name), kind});
  }
  ::closedir(dir);
  return entries;
}

#else

// Names are UTF-16 and Qt reaches every one of them.
QString decodeLocalName(QByteArrayView bytes) { return QFile::decodeName(bytes.toByteArray()); }
QByteArray encodeLocalName(const QString& path) { return QFile::encodeName(path); }

bool openLocalFile(QFile& file, const QString& path, LocalOpen kind, QString* why) {
  if (kind == LocalOpen::RegularOnly && !isLocalFile(path)) {
    if (why) *why = QStringLiteral("not a regular file");
    return false;
  }
  file.setFileName(path);
  if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return true;
  if (why) *why = file.errorString();
  return false;
}

bool isLocalFile(const QString& path) { return QFileInfo(path).isFile(); }

bool isLocalDirectory(const QString& path) { return QFileInfo(path).isDir(); }

bool localPathExists(const QString& path) { return QFileInfo::exists(path); }

std::vector<LocalEntry> listLocalDirectory(const QString& directory) {
  std::vector<LocalEntry> entries;
  QDirIterator it(directory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    entries.push_back(LocalEntry{it.fileName(), info.isDir()    ? LocalEntry::Directory
                                                : info.isFile() ? LocalEntry::file
                                                                : LocalEntry::Other});
  }
  return entries;
}

#endif

QString tooLargeText(qint64 limit, const QString& limitName) {
  const QString size = limit % 1024 == 0 ? QString::number(limit / 1024) + " KB" : QString::number(limit) + " bytes";
  return "it holds more than " + size + (limitName.isEmpty() ? QString() : ", " + limitName);
}

bool readLocalFile(const QString& path, qint64 limit, QByteArray& bytes, QString* why, LocalOpen kind,
                   const QString& limitName) {
  bytes.clear();
  QFile file;
  if (!openLocalFile(file, path, kind, why)) return false;
  // A regular file says its size at once (a sparse file of 4 GB reads nothing); a device or a
  // pipe is read one byte past the limit, which is enough to know.
  if (file.size() > limit) {
    if (why) *why = tooLargeText(limit, limitName);
    return false;
  }
  constexpr qint64 kPiece = 1 << 16;
  while (bytes.size() <= limit) {
    const qint64 at = bytes.size();
    const qint64 want = std::min(kPiece, limit + 1 - at);
    bytes.resize(at + want);
    const qint64 got = file.read(bytes.data() + at, want);
    if (got < 0) {
      if (why) *why = file.errorString();
      bytes.clear();
      return false;
    }
    bytes.resize(at + got);
    if (got == 0) break;
  }
  if (bytes.size() > limit) {
    if (why) *why = tooLargeText(limit, limitName);
    bytes.clear();
    return false;
  }
  return true;
}

bool holdsRawBytes(const QString& name) {
  for (qsizetype i = 0; i < name.size(); ++i)
    if (isRawByte(name, i)) return true;
  return false;
}

QString readableName(const QString& name) {
  return holdsRawBytes(name) ? QString::fromLatin1(encodeLocalName(name)) : name;
}

}  // namespace quelmix
