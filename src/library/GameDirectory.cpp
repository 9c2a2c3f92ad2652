#include "library/GameDirectory.h"

#include <QDateTime>
#include <algorithm>
#include <utility>
#include <vector>

#include "cart/CartHeader.h"
#include "common/LocalFiles.h"
#include "library/GameDates.h"
#include "library/UGameCache.h"

namespace quelmix {

namespace {

constexpr int kTitleLength = HeaderAt::ColourFlag - HeaderAt::Title;  // the 16th byte is the colour flag
// The usual entry point (a no-operation and a jump to 0x0150), then the first four logo bytes.
constexpr unsigned char kEntryJump[4] = {0x00, 0xC3, 0x50, 0x01};

bool LooksLikeAGame(const QByteArray& header) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(header.constData());
  return std::equal(kEntryJump, kEntryJump + 4, bytes + kHeaderStart) &&
         std::equal(kGameBoyLogo.begin(), kGameBoyLogo.begin() + 4, bytes + HeaderAt::Logo);
}

// "64" and its kin: a directory holds thousands of games of a few sizes; share their texts.
// Built whole at first use, so that reads on any thread only look it up.
QString KilobyteText(qint64 kilobytes) {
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
      text_ = FirstReadText(QDateTime::fromSecsSinceEpoch(now));
    }
    return text_;
  }

private:
  qint64 last_ = 0;
  QString text_;
};

}  // namespace

void SetHeaderReadHook(std::function<void(const QString& path)> hook) { g_headerReadHook = std::move(hook); }

bool ReadRomHeader(const QString& path, QByteArray* header, qint64* fileSize) {
  if (g_headerReadHook) g_headerReadHook(path);
  QFile file;
  if (!OpenLocalFile(file, path, LocalOpen::RegularOnly)) return false;
  const QByteArray bytes = file.read(kRomHeaderLength);
  if (bytes.size() != kRomHeaderLength || !LooksLikeAGame(bytes)) return false;
  if (header) *header = bytes;
  if (fileSize) *fileSize = file.size();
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
  QByteArrayView title = PrintableText(header.sliced(HeaderAt::Title, kTitleLength));
  while (!title.isEmpty() && title.front() == ' ') title = title.sliced(1);
  while (!title.isEmpty() && title.back() == ' ') title.chop(1);
  GameRecord r;
  r.reserve(kGameFieldCount);
  r << QString::fromLatin1(title)
    << fileName
    << KilobyteText(fileSize / 1024)
    << yesNo(byte(HeaderAt::ColourFlag) == 0x80)
    << yesNo(byte(HeaderAt::SgbFlag) == 0x03)
    << yesNo(byte(HeaderAt::Destination) == 0x00)
    << firstRead
    << RomSizeText(byte(HeaderAt::RomSize))
    << QString();
  return r;
}

DirectoryRead ScanDirectory(const QString& directory, TGameCache& cache, const std::function<QString()>& firstRead) {
  DirectoryRead result;
  // An empty directory names the root, as "\*.*" does on a drive.
  const QString root = directory.isEmpty() ? QString("/") : directory;
  NowText now;
  GameRecord record;
  for (const LocalEntry& entry : ListLocalDirectory(root)) {
    if (entry.kind == LocalEntry::Directory) continue;
    // The key and the File Name are the name as read; paths keep the name's own bytes.
    const QString name = ReadableName(entry.name);
    record.clear();
    if (cache.Find(name, record)) {
      result.games.push_back(ListedGame{record, entry.name});
      ++result.cachedCount;
      continue;
    }
    if (entry.kind != LocalEntry::File) continue;  // devices, FIFOs and sockets are never games
    QByteArray header;
    qint64 size = 0;
    if (!ReadRomHeader(JoinPath(root, entry.name), &header, &size)) continue;
    record = MakeGameRecord(header, name, size, firstRead ? firstRead() : now());
    cache.Add(name, record);
    result.games.push_back(ListedGame{record, entry.name});
    ++result.newCount;
  }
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
