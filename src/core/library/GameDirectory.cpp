#include "core/library/GameDirectory.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/cart/CartHeader.h"
#include "core/common/LocalFiles.h"
#include "core/library/GameDates.h"
#include "core/library/GameCache.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quelmix {

namespace {

constexpr int kTitleLength = HeaderAt::ColourFlag - HeaderAt::Title;  // the 16th byte is the colour flag
// The usual entry point (a no-operation and a jump to 0x0150), then the first four logo bytes.
constexpr unsigned char kEntryJump[4] = {0x00, 0xC3, 0x50, 0x01};

bool looksLikeAGame(const QByteArray& header) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(header.constData());
  return std::equal(kEntryJump, kEntryJump + 4, bytes + kHeaderStart) &&
         std::equal(kGameBoyLogo.begin(), kGameBoyLogo.begin() + 4, bytes + HeaderAt::Logo);
}

// "64" and its kin: a directory holds thousands of games of a few sizes; share their texts.
// Built whole at first use, so that reads on any thread only look it up.
QString kilobyteText(qint64 kilobytes) {
  static const std::vector<QString> shared = [] {
    std::vector<QString> texts(8193);
    for (size_t k = 0; k < texts.size(); ++k) texts[k] = QString::number(k);
    return texts;
  }();
  if (kilobytes < 0 || kilobytes >= static_cast<qint64>(shared.size())) return QString::number(kilobytes);
  return shared[static_cast<size_t>(kilobytes)];
}

std::function<void(const QString&)> g_headerReadHook;

// The First Read text of "now", made again only when the second changes.
class NowText {
public:
  QString operator()() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != last_ || text_.isEmpty()) {
      last_ = now;
      text_ = firstReadText(QDateTime::fromSecsSinceEpoch(now));
    }
    return text_;
  }

private:
  qint64 last_ = 0;
  QString text_;
};

// A file found in the folder being read, and what its header read gave.
struct HeaderRead {
  QByteArray header;
  FileStamp stamp;
};

#ifdef Q_OS_UNIX
FileStamp stampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  stamp.size = st.st_size;
  return stamp;
}

// Opens name in folder (AT_FDCWD: name is a path), reads the header and closes it again: open,
// fstat, read, close. Opened without waiting on a FIFO or a device, and read only when it is a
// regular file, on which the flag has no effect.
std::optional<HeaderRead> readHeaderAt(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<HeaderRead> read;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    QByteArray header(kRomHeaderLength, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < header.size()) {
      const ssize_t n = ::read(fd, header.data() + got, std::size_t(header.size() - got));
      if (n > 0)
        got += n;
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break;
    }
    if (got == header.size()) read = HeaderRead{header, stampOf(st)};
  }
  ::close(fd);
  return read;
}

// The folder being read, opened once: each file is asked about by its name in it, so that the
// system does not walk the folder's path again for every file.
class ReadFolder {
public:
  explicit ReadFolder(const QString& path)
      : fd_(::open(encodeLocalName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~ReadFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFolder(const ReadFolder&) = delete;
  ReadFolder& operator=(const ReadFolder&) = delete;
  bool isOpen() const { return fd_ >= 0; }

  // What a regular file is now, without opening it; nullopt when it is gone or not a regular file.
  std::optional<FileStamp> stamp(const QByteArray& name) const {
    struct stat st {};
    if (::fstatat(fd_, name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stampOf(st);
  }
  std::optional<HeaderRead> header(const QByteArray& name) const { return readHeaderAt(fd_, name.constData()); }

private:
  int fd_;
};
#else
std::optional<FileStamp> stampOfPath(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  FileStamp stamp;
  stamp.modifiedMs = info.lastModified(QTimeZone::UTC).toMSecsSinceEpoch();
  stamp.size = info.size();
  return stamp;
}

std::optional<HeaderRead> readHeaderOf(const QString& path) {
  const std::optional<FileStamp> stamp = stampOfPath(path);
  QFile file;
  if (!stamp || !openLocalFile(file, path, LocalOpen::RegularOnly)) return std::nullopt;
  const QByteArray bytes = file.read(kRomHeaderLength);
  if (bytes.size() != kRomHeaderLength) return std::nullopt;
  return HeaderRead{bytes, *stamp};
}

class ReadFolder {
public:
  explicit ReadFolder(const QString& path) : path_(path) {}
  bool isOpen() const { return true; }
  std::optional<FileStamp> stamp(const QString& name) const { return stampOfPath(joinPath(path_, name)); }
  std::optional<HeaderRead> header(const QString& name) const { return readHeaderOf(joinPath(path_, name)); }

private:
  QString path_;
};
#endif

// Whether two records tell the same game: everything the header and the size give (the File
// Name may differ in letter case, the First Read and the comment are the list's own).
bool sameGame(const GameRecord& a, const GameRecord& b) {
  return a.gameName == b.gameName && a.fileSize == b.fileSize && a.colour == b.colour && a.sgb == b.sgb &&
         a.japanese == b.japanese && a.gameSize == b.gameSize;
}

// The list shows the nine; the stamp stays in the cache.
ListedGame listed(GameRecord record, const QString& diskName) {
  record.stamp.reset();
  return ListedGame{std::move(record), diskName};
}

}  // namespace

void setHeaderReadHook(std::function<void(const QString& path)> hook) { g_headerReadHook = std::move(hook); }

bool readRomHeader(const QString& path, QByteArray* header, qint64* fileSize) {
  if (g_headerReadHook) g_headerReadHook(path);
#ifdef Q_OS_UNIX
  const std::optional<HeaderRead> read = readHeaderAt(AT_FDCWD, encodeLocalName(path).constData());
#else
  const std::optional<HeaderRead> read = readHeaderOf(path);
#endif
  if (!read || !looksLikeAGame(read->header)) return false;
  if (header) *header = read->header;
  if (fileSize) *fileSize = read->stamp.size;
  return true;
}

QByteArrayView printableText(QByteArrayView text) {
  qsizetype n = 0;
  while (n < text.size() && static_cast<unsigned char>(text[n]) >= 0x20 && static_cast<unsigned char>(text[n]) <= 0x7E)
    ++n;
  return text.first(n);
}

QString romSizeText(int code) {
  static const QString texts[8] = {"32", "64", "128", "256", "512", "1024", "2048", "0"};
  return texts[code < 0 || code > 6 ? 7 : code];
}

GameRecord makeGameRecord(QByteArrayView header, const QString& fileName, qint64 fileSize, const QString& firstRead) {
  auto byte = [&header](int offset) { return static_cast<unsigned char>(header.at(offset)); };
  // Shared texts: twenty thousand records need not hold twenty thousand copies of "No".
  static const QString yes = QStringLiteral("Yes"), no = QStringLiteral("No");
  auto yesNo = [](bool b) { return b ? yes : no; };
  QByteArrayView title = printableText(header.sliced(HeaderAt::Title, kTitleLength));
  while (!title.isEmpty() && title.front() == ' ') title = title.sliced(1);
  while (!title.isEmpty() && title.back() == ' ') title.chop(1);
  GameRecord r;
  r.gameName = QString::fromLatin1(title);
  r.fileName = fileName;
  r.fileSize = kilobyteText(fileSize / 1024);
  r.colour = yesNo(byte(HeaderAt::ColourFlag) == 0x80);
  r.sgb = yesNo(byte(HeaderAt::SgbFlag) == 0x03);
  r.japanese = yesNo(byte(HeaderAt::Destination) == 0x00);
  r.firstRead = firstRead;
  r.gameSize = romSizeText(byte(HeaderAt::RomSize));
  return r;
}

DirectoryRead scanDirectory(const QString& directory, GameCache& cache, const std::function<QString()>& firstRead) {
  DirectoryRead result;
  // An empty directory names the root, as "\\*.*" does on a drive.
  const QString root = directory.isEmpty() ? QString("/") : directory;
  const ReadFolder folder(root);
  if (!folder.isOpen()) return result;
  const std::vector<LocalEntry> entries = listLocalDirectory(root);
  result.games.reserve(entries.size());
  NowText now;
  QStringList fields;  // the cache's entry, as the file has it
  for (const LocalEntry& entry : entries) {
    if (entry.kind != LocalEntry::File) continue;  // folders, devices, FIFOs and sockets are never games
    // The key is the name as the file system holds it (its bytes, for a name that is not
    // UTF-8); the File Name is the name as read; paths keep the name's own bytes.
    const QString& key = entry.name;
#ifdef Q_OS_UNIX
    const QByteArray local = encodeLocalName(key);
#else
    const QString& local = key;
#endif
    const bool rawName = holdsRawBytes(key);
    fields.clear();
    bool cached = cache.findFields(key, fields);
    // A cache written before names kept their bytes holds such a name under the text it reads as.
    bool underText = false;
    if (!cached && rawName && cache.findFields(readableName(key), fields) && !fieldsStamp(fields))
      cached = underText = true;
    const std::optional<FileStamp> kept = cached ? fieldsStamp(fields) : std::nullopt;
    if (kept) {
      // A game whose file is as its record says: one question, no open.
      std::optional<FileStamp> onDisk = folder.stamp(local);
      if (!onDisk) continue;
      onDisk->rawName = rawName;
      if (*onDisk == *kept) {
        result.games.push_back(listed(gameRecordFromFields(fields), entry.name));
        ++result.cachedCount;
        continue;
      }
    }
    // New, changed since its record was made, or a record without a stamp: the header tells.
    if (g_headerReadHook) g_headerReadHook(joinPath(root, entry.name));
    std::optional<HeaderRead> read = folder.header(local);
    if (!read || !looksLikeAGame(read->header)) continue;
    read->stamp.rawName = rawName;
    const QString name = readableName(key);
    GameRecord fresh = makeGameRecord(read->header, name, read->stamp.size, QString());
    bool fromCache = false;
    // An entry of fewer than nine fields (made by hand) holds no First Read or comment to keep.
    if (cached && fields.size() >= kGameFieldCount) {
      GameRecord record = gameRecordFromFields(fields);
      if (sameGame(record, fresh)) {
        fresh = std::move(record);  // only touched, or copied with its date: the record stands
        fromCache = true;
      } else {
        fresh.firstRead = firstRead ? firstRead() : now();
        fresh.comment = std::move(record.comment);
      }
    } else {
      fresh.firstRead = firstRead ? firstRead() : now();
    }
    fresh.stamp = read->stamp;
    if (underText) {
      cache.remove(name);
      cache.add(key, fresh);
    } else if (cached) {
      cache.refresh(key, fresh);
    } else {
      cache.add(key, fresh);
    }
    result.games.push_back(listed(std::move(fresh), entry.name));
    ++(fromCache ? result.cachedCount : result.newCount);
  }
  return result;
}

QString joinPath(const QString& directory, const QString& name) {
  if (directory.endsWith('/')) return directory + name;
  return directory + '/' + name;
}

QString readCountsText(int cachedCount, int newCount) {
  return QString::number(cachedCount) + " read from cache, " + QString::number(newCount) + " new games.";
}

}  // namespace quelmix
