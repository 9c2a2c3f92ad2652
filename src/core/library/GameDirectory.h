#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <vector>

#include "core/library/GameCache.h"

namespace quelmix {

class GameCache;

// Bank 0 up to and including the header bytes the game list uses (0x000 to 0x14B).
inline constexpr int kRomHeaderLength = 332;

// A game as one directory read lists it. The record may come from the cache under a key of
// other letter case than the file has on disk, and a name that is not UTF-8 is shown read as
// Latin-1; diskName is the name that exists, to its bytes (LocalFiles.h), so every path built
// from the list (drops, the emulator, multi-game entries) names the real file.
struct ListedGame {
  GameRecord record;  // without its stamp: the list shows the nine
  QString diskName;
};

struct DirectoryRead {
  std::vector<ListedGame> games;  // in the order the file system returned them
  int cachedCount = 0;
  int newCount = 0;
};

// Opens path, reads its first 332 bytes and applies the entry-point test (00 C3 50 01 CE ED 66 66
// at 0x100). A file that cannot be opened or read, is shorter, or is not a regular file is no
// game. On success header holds the 332 bytes and fileSize the file's length.
bool readRomHeader(const QString& path, QByteArray* header = nullptr, qint64* fileSize = nullptr);
// Called with the path before each header read, on the thread that reads: lets a test hold a
// read at a file for as long as it needs. Set or cleared only while no read runs.
void setHeaderReadHook(std::function<void(const QString& path)> hook);

// The leading run of characters 0x20..0x7E.
QByteArrayView printableText(QByteArrayView text);
// ROM size in KB for a header's ROM size code: 32 << code for 0..6, "0" otherwise.
QString romSizeText(int code);
// A new game from its 332 header bytes: no comment, no stamp.
GameRecord makeGameRecord(QByteArrayView header, const QString& fileName, qint64 fileSize, const QString& firstRead);

// Every entry of directory but sub-directories; names already in the cache take the cached
// record without the file being opened, new games are read and added to the cache.
// firstRead gives the First Read text of a new game (default: now, in the system locale).
// A directory that cannot be enumerated gives no games.
DirectoryRead scanDirectory(const QString& directory, GameCache& cache, const std::function<QString()>& firstRead = {});

// directory + separator + name, without doubling a separator the directory already ends in.
QString joinPath(const QString& directory, const QString& name);

// "12 read from cache, 3 new games."
QString readCountsText(int cachedCount, int newCount);

}  // namespace quelmix
