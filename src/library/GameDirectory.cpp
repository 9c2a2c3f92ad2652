#include "library/GameDirectory.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/GameDates.h"
#include "library/UGameCache.h"

namespace quelmix {

namespace {

// Header offsets used by the game list.
constexpr int kEntryPoint = 0x100;   // 00 C3 50 01, then the first four logo bytes CE ED 66 66
constexpr int kTitle = 0x134;
constexpr int kTitleLength = 15;
constexpr int kColourFlag = 0x143;
constexpr int kSgbFlag = 0x146;
constexpr int kRomSizeCode = 0x148;
constexpr int kDestination = 0x14A;
constexpr unsigned char kEntryBytes[8] = {0x00, 0xC3, 0x50, 0x01, 0xCE, 0xED, 0x66, 0x66};

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// Reads the header of an already known regular file. O_NONBLOCK keeps a FIFO that replaced the
// file since it was listed from hanging the read.
bool ReadHeaderAt(int dirFd, const char* name, QByteArray* header, qint64* fileSize) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  FdCloser closer{fd};
  char buf[kRomHeaderLength];
  ssize_t have = 0;
  while (have < kRomHeaderLength) {
    const ssize_t got = ::read(fd, buf + have, static_cast<size_t>(kRomHeaderLength - have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += got;
  }
  if (have < kRomHeaderLength) return false;
  if (std::memcmp(buf + kEntryPoint, kEntryBytes, sizeof kEntryBytes) != 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (header) *header = QByteArray(buf, kRomHeaderLength);
  if (fileSize) *fileSize = st.st_size;
  return true;
}

// The First Read text of "now", made again only when the second changes.
class NowText {
public:
  QString operator()() {
    const std::time_t now = std::time(nullptr);
    if (now != last_ || text_.isEmpty()) {
      last_ = now;
      text_ = FirstReadText(QDateTime::fromSecsSinceEpoch(now));
    }
    return text_;
  }

private:
  std::time_t last_ = 0;
  QString text_;
};

}  // namespace

bool ReadRomHeader(const QString& path, QByteArray* header, qint64* fileSize) {
  struct stat st{};
  const QByteArray local = QFile::encodeName(path);
  if (::stat(local.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ReadHeaderAt(AT_FDCWD, local.constData(), header, fileSize);
}

QByteArray PrintableText(const QByteArray& text) {
  qsizetype n = 0;
  while (n < text.size() && static_cast<unsigned char>(text[n]) >= 0x20 && static_cast<unsigned char>(text[n]) <= 0x7E) ++n;
  return text.left(n);
}

QString RomSizeText(int code) {
  if (code < 0 || code > 6) return "0";
  return QString::number(32 << code);
}

GameRecord MakeGameRecord(const QByteArray& header, const QString& fileName, qint64 fileSize, const QString& firstRead) {
  auto byte = [&header](int offset) { return static_cast<unsigned char>(header.at(offset)); };
  auto yesNo = [](bool b) { return QString(b ? "Yes" : "No"); };
  GameRecord r;
  r.reserve(kGameFieldCount);
  r << QString::fromLatin1(PrintableText(header.mid(kTitle, kTitleLength)).trimmed())
    << fileName
    << QString::number(fileSize / 1024)
    << yesNo(byte(kColourFlag) == 0x80)
    << yesNo(byte(kSgbFlag) == 0x03)
    << yesNo(byte(kDestination) == 0x00)
    << firstRead
    << RomSizeText(byte(kRomSizeCode))
    << QString();
  return r;
}

DirectoryRead ScanDirectory(const QString& directory, TGameCache& cache, const std::function<QString()>& firstRead) {
  DirectoryRead result;
  // An empty directory names the root, as "\*.*" does on a drive.
  const QByteArray local = QFile::encodeName(directory.isEmpty() ? QString("/") : directory);
  DIR* dir = ::opendir(local.constData());
  if (!dir) return result;
  const int dirFd = ::dirfd(dir);
  NowText now;
  GameRecord record;
  while (dirent* entry = ::readdir(dir)) {
    unsigned char type = entry->d_type;
    // Links and file systems that do not report the type: ask, following links as opening would.
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st{};
      if (::fstatat(dirFd, entry->d_name, &st, 0) != 0)
        type = DT_UNKNOWN;
      else
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) continue;
    const QString name = QFile::decodeName(entry->d_name);
    record.clear();
    if (cache.Find(name, record)) {
      result.games.push_back(ListedGame{record, name});
      ++result.cachedCount;
      continue;
    }
    if (type != DT_REG) continue;  // devices, FIFOs and sockets are never games
    QByteArray header;
    qint64 size = 0;
    if (!ReadHeaderAt(dirFd, entry->d_name, &header, &size)) continue;
    record = MakeGameRecord(header, name, size, firstRead ? firstRead() : now());
    cache.Add(name, record);
    result.games.push_back(ListedGame{record, name});
    ++result.newCount;
  }
  ::closedir(dir);
  return result;
}

QString JoinPath(const QString& directory, const QString& name) {
  if (directory.endsWith('/')) return directory + name;
  return directory + '/' + name;
}

QString ReadCountsText(int cachedCount, int newCount) {
  return QString::number(cachedCount) + " read from cache, " + QString::number(newCount) + " new games.";
}

}  // namespace quelmix
