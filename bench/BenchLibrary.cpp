/*
 * Builds a folder of ROM files together with a cache file whose records are computed from the same
 * headers, so the cache matches the folder without the folder being read back. Everything about a
 * game follows from its index, which makes each run produce the same titles, sizes and comments. A
 * library is generated on the first request for its size and handed out by reference afterwards.
 */
#include "BenchLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "BenchHarness.h"
#include "core/cart/RomImage.h"
#include "core/library/GameDates.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameCache.h"

namespace quelmix::bench {

namespace {

constexpr const char* kWords[] = {"TETRIS", "MARIO", "KIRBY",  "METROID", "POKEMON", "ZELDA",  "WARIO",
                                  "DONKEY", "GOLF",  "BATTLE", "SPACE",   "RACER",   "PUZZLE", "NINJA"};
constexpr const char* kComments[] = {"", "", "", "Rating 1", "Rating 3", "Rating 5", "Classic", "to finish"};

// One header in ten carries the word the filter looks for; no other title or comment holds it.
std::string titleOf(int game) {
  // Game 13 becomes "QUEST 13". The number stays below 1000, so the longest title has 11
  // characters and fits the 15 bytes make writes.
  const std::string word = game % 10 == 3 ? "QUEST" : kWords[(game * 7) % std::size(kWords)];
  return word + " " + std::to_string(game % 1000);
}

// Writes the ROM file; returns what the file is now, as the program's record keeps it.
FileStamp writeRom(const QString& path, const std::vector<std::uint8_t>& header, qint64 size) {
  const QByteArray local = QFile::encodeName(path);
  const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.toStdString());
  struct stat st {};
  // Only the header is written; ftruncate extends the file to its full size without writing data.
  // fstat comes last so that the stamp describes the finished file.
  const bool ok = ::write(fd, header.data(), header.size()) == ssize_t(header.size()) && ::ftruncate(fd, size) == 0 &&
                  ::fstat(fd, &st) == 0;
  ::close(fd);
  // Thrown only after the descriptor is closed, so a failure does not leak it.
  if (!ok) throw std::runtime_error("cannot write " + path.toStdString());
  FileStamp stamp;
  // Whole milliseconds: the nanoseconds are divided down and the rest dropped.
  stamp.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  stamp.size = st.st_size;
  return stamp;
}

GeneratedLibrary make(int games) {
  GeneratedLibrary lib;
  lib.games = games;
  lib.folder = QString::fromStdString(scratchPath("library-" + std::to_string(games)));
  lib.cacheFile = QString::fromStdString(scratchPath("gbcache-" + std::to_string(games) + ".ini"));
  lib.filterHit = "quest";
  QDir().mkpath(lib.folder);
  note("generating " + std::to_string(lib.games) + " ROM files and their cache file");

  RomImageSpec spec;
  spec.romSizeCode = 0;
  const std::vector<std::uint8_t> image = buildRomImage(spec);
  std::vector<std::uint8_t> header(image.begin(), image.begin() + 0x150);
  GameCache cache;
  // First reads count from here: 4733 s per game plus an offset below 3600 s, so each lies at
  // least 1134 s after the one before.
  const QDateTime start(QDate(2021, 1, 4), QTime(9, 0, 0));
  for (int g = 0; g < lib.games; ++g) {
    const std::string title = titleOf(g);
    // Fills 0x134 to 0x142 and pads with zeros, so nothing of the previous game's title remains in
    // the reused header.
    for (int i = 0; i < 15; ++i) header[0x134 + i] = i < int(title.size()) ? std::uint8_t(title[i]) : 0x00;
    header[0x143] = g % 5 == 0 ? 0x80 : 0x00;
    header[0x146] = g % 7 == 0 ? 0x03 : 0x00;
    // The same g % 7 sets the size code here and the shift below, keeping header and file size in
    // step: 2 gives 128 KB, 6 gives 2 MB.
    header[0x148] = std::uint8_t(g % 7);
    header[0x14A] = g % 3 == 0 ? 0x00 : 0x01;
    const qint64 size = qint64(32 * 1024) << (g % 7);
    // Five padded digits make name order equal number order up to GAME99999, the last of 100,000
    // games.
    const QString name = QString("GAME%1.GB").arg(g, 5, 10, QChar('0'));
    const FileStamp stamp = writeRom(QDir(lib.folder).filePath(name), header, size);
    // Every game first read at its own moment, spread over three years.
    const QString firstRead = firstReadText(start.addSecs(qint64(g) * 4733 + (g * 7919) % 3600));
    GameRecord record = makeGameRecord(QByteArrayView(reinterpret_cast<const char*>(header.data()), kRomHeaderLength),
                                       name, size, firstRead);
    // 5 and 8 share no factor, so the index visits all eight comments in turn; three games in
    // eight have none.
    record.comment = kComments[(g * 5) % std::size(kComments)];
    record.stamp = stamp;
    cache.add(name, record);
  }
  cache.saveToFile(lib.cacheFile);
  return lib;
}

}  // namespace

const GeneratedLibrary& library(int games) {
  static std::map<int, GeneratedLibrary> made;
  auto it = made.find(games);
  // Map references stay valid as other sizes are added. If make throws, nothing is stored and the
  // next call tries again.
  if (it == made.end()) it = made.emplace(games, make(games)).first;
  return it->second;
}

std::string gamesText(int games) {
  // 20000 splits into 20 and 0; the padding turns the 0 into "000".
  return std::to_string(games / 1000) + "," + QString::number(games % 1000).rightJustified(3, '0').toStdString();
}

}  // namespace quelmix::bench
