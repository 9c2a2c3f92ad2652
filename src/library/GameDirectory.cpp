#include "library/GameDirectory.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <vector>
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

// Reads the header of an already known regular file into buf. O_NONBLOCK keeps a FIFO that
// replaced the file since it was listed from hanging the read.
bool ReadHeaderAt(int dirFd, const char* name, char (&buf)[kRomHeaderLength], qint64* fileSize) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  FdCloser closer{fd};
  ssize_t have = 0;
  while (have < kRomHeaderLength) {
    const ssize_t got = ::read(fd, buf + have, static_cast<size_t>(kRomHeaderLength - have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += got;
  }
  if (have < kRomHeaderLength) return false;
  if (std::memcmp(buf + kEntryPoint, kEntryBytes, sizeof kEntryBytes) != 0) return false;
  // The length from the end offset: cheaper than a stat, and a pipe or socket has none.
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) return false;
  *fileSize = size;
  return true;
}

// "64" and its kin: a directory holds thousands of games of a few sizes; share their texts.
QString KilobyteText(qint64 kilobytes) {
  static std::vector<QString> shared(8193);
  if (kilobytes < 0 || kilobytes >= static_cast<qint64>(shared.size())) return QString::number(kilobytes);
  QString& text = shared[static_cast<size_t>(kilobytes)];
  if (text.isEmpty()) text = QString::number(kilobytes);
  return text;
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
  char buf[kRomHeaderLength];
  qint64 size = 0;
  if (!ReadHeaderAt(AT_FDCWD, local.constData(), buf, &size)) return false;
  if (header) *header = QByteArray(buf, kRomHeaderLength);
  if (fileSize) *fileSize = size;
  return true;
}

QByteArrayView PrintableText(QByteArrayView text) {
  qsizetype n = 0;
  while (n < text.size() && static_cast<unsigned char>(text[n]) >= 0x20 && static_cast<unsigned char>(text[n]) <= 0x7E) ++n;
  return text.first(n);
}

QString RomSizeText(int code) {
  static const QString texts[8] = {"32", "64", "128", "256", "512", "1024", "2048", "0"};
  return texts[code < 0 || code > 6 ? 7 : code];
}

GameRecord MakeGameRecord(QByteArrayView header, const QString& fileName, qint64 fileSize, const QString& firstRead) {
  auto byte = [&header](int offset) { return static_cast<unsigned char>(header.at(offset)); };
  // Shared texts: twenty thousand records need not hold twenty thousand copies of "No".
  static const QString yes = QStringLiteral("Yes"), no = QStringLiteral("No");
  auto yesNo = [](bool b) { return b ? yes : no; };
  QByteArrayView title = PrintableText(header.sliced(kTitle, kTitleLength));
  while (!title.isEmpty() && title.front() == ' ') title = title.sliced(1);
  while (!title.isEmpty() && title.back() == ' ') title.chop(1);
  GameRecord r;
  r.reserve(kGameFieldCount);
  r << QString::fromLatin1(title)
    << fileName
    << KilobyteText(fileSize / 1024)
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
    QString name;
    if (cache.FindNextExact(entry->d_name, record, name)) {  // a re-read: no decoding, no hashing
      result.games.push_back(ListedGame{record, name});
      ++result.cachedCount;
      continue;
    }
    name = QFile::decodeName(entry->d_name);
    record.clear();
    if (cache.Find(name, record)) {
      result.games.push_back(ListedGame{record, name});
      ++result.cachedCount;
      continue;
    }
    if (type != DT_REG) continue;  // devices, FIFOs and sockets are never games
    char header[kRomHeaderLength];
    qint64 size = 0;
    if (!ReadHeaderAt(dirFd, entry->d_name, header, &size)) continue;
    record = MakeGameRecord(QByteArrayView(header, kRomHeaderLength), name, size, firstRead ? firstRead() : now());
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
