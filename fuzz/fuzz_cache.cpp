// The game information cache file, as the game list loads it at start: any bytes give the
// entries before the first fault and a clear error, keep the damaged file as it was, and what was
// loaded saves and loads back unchanged, also through a save that merges with the file. The game list then filters and
// sorts whatever the records hold (any field count, any text in the number and date columns).
//
// Input: the whole cache file.
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <cstdint>

#include "FuzzQt.h"
#include "FuzzSupport.h"
#include "core/common/QuelmixError.h"
#include "core/library/GameListModel.h"
#include "core/library/GameCache.h"

namespace quelmix::fuzz {
namespace {

void checkRowsArePermutation(std::vector<int> rows, std::vector<int> before) {
  std::sort(rows.begin(), rows.end());
  std::sort(before.begin(), before.end());
  FUZZ_CHECK(rows == before);
}

// What the game list does with the records after a read: filter, sort by every column both
// ways, show every cell.
void showInList(const GameCache& cache) {
  std::vector<ListedGame> games;
  for (const QString& key : cache.keys()) {
    QStringList fields;
    FUZZ_CHECK(cache.findFields(key, fields));
    GameRecord record;
    FUZZ_CHECK(cache.find(key, record));
    FUZZ_CHECK(record == gameRecordFromFields(fields));
    // A game's entry comes back from its record: the nine as they are, the stamp as it reads.
    const QStringList back = cacheFields(record);
    if (fields.size() == kGameFieldCount) FUZZ_CHECK(back == fields);
    if (record.stamp) {
      FUZZ_CHECK(back.first(kGameFieldCount) == fields.first(kGameFieldCount));
      FUZZ_CHECK(fieldsStamp(back) == record.stamp);
    }
    games.push_back(ListedGame{record, key});
  }
  const QString filter = games.empty() ? QString("A") : games.front().record.gameName.left(3);
  for (bool name : {true, false})
    for (bool comment : {true, false}) {
      const std::vector<int> rows = filterGames(games, filter, name, comment);
      FUZZ_CHECK(rows.size() <= games.size());
    }
  std::vector<int> all(games.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  static const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                    QLocale(QLocale::German, QLocale::Germany)};
  for (const GameColumnInfo& c : kGameColumns) {
    for (bool descending : {false, true}) {
      const int uses = c.order == ColumnOrder::Date ? 3 : 1;
      for (int l = 0; l < uses; ++l) {
        std::vector<int> rows = all;
        sortGameRows(rows, games, c.column, descending, locales[l]);
        checkRowsArePermutation(rows, all);
      }
    }
  }
  GameListModel model(&games);
  for (const GameColumnInfo& c : kGameColumns) model.addColumn(c.caption, c.width);
  model.showRows(all);
  model.sortRows(int(GameColumn::FileSize), true);
  for (int row = 0; row < model.rowCount(); ++row)
    for (int c = 0; c < model.columnCount(); ++c)
      for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(GameListModel::ImageIndexRole)})
        (void)model.data(model.index(row, c), role);
}

}  // namespace

void writeSeeds(SeedWriter& seeds) {
  GameCache cache;
  cache.addFields("PUZZLE.GB",
                  {"PUZZLE", "PUZZLE.GB", "64", "No", "Yes", "No", "03/04/2000 14:05:00", "64", "Rating 3"});
  cache.addFields("tetris.gb", {"TETRIS", "tetris.gb", "32", "No", "No", "Yes", "12/31/1999", "32", ""});
  cache.addFields("Zelda DX.gbc",
                  {"ZELDA", "Zelda DX.gbc", "1024", "Yes", "Yes", "No", "2000-12-31 13:02:03", "1024", "colour"});
  cache.addFields("odd.gb", {"only", "three"});
  const QByteArray bytes = cache.saveToBytes();
  seeds.add("three-games", std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  seeds.add("empty", "0\r\n");
  seeds.add("lone-lf", "1\nA.GB\n9\nA\nA.GB\n32\nNo\nNo\nNo\n1.1.2001 01:02:03\n32\n\n");
  seeds.add("short", "2\r\nA.GB\r\n9\r\nA\r\n");
  seeds.add("twice", "2\r\nx.gb\r\n1\r\none\r\nX.GB\r\n2\r\ntwo\r\n \r\n");
  seeds.add("bad-count", "1\r\nkey\r\n-5\r\n");
}

}  // namespace quelmix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmix;
  using namespace quelmix::fuzz;
  startQt(false);
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  // The file as the game list loads it: a fault keeps the file as it was beside it.
  const std::string path = scratchPath("gbcache") + ".ini";
  writeFileOrDie(path, std::string_view(bytes.constData(), size));
  const QString fileName = QString::fromStdString(path);
  GameCache cache;
  bool damaged = false;
  try {
    loadCacheFile(cache, fileName);
  } catch (const QuelmixError& e) {
    damaged = true;
    FUZZ_CHECK(std::string(e.what()).find("line") != std::string::npos);
    QFile kept(fileName + ".bad");
    FUZZ_CHECK(kept.open(QIODevice::ReadOnly));
    FUZZ_CHECK(kept.readAll() == bytes);
  }
  QFile::remove(fileName);
  QFile::remove(fileName + ".bad");

  // The same bytes straight from memory load the same entries.
  GameCache fromBytes;
  try {
    fromBytes.loadFromBytes(bytes, "gbcache.ini");
    FUZZ_CHECK(!damaged);
  } catch (const QuelmixError&) {
    FUZZ_CHECK(damaged);
  }
  const QByteArray saved = cache.saveToBytes();
  FUZZ_CHECK(fromBytes.saveToBytes() == saved);

  // What was loaded is written and read back unchanged.
  GameCache again;
  again.loadFromBytes(saved, "gbcache.ini");
  FUZZ_CHECK(again.count() == cache.count());
  FUZZ_CHECK(again.saveToBytes() == saved);

  // A save over the file as written: what the file holds, untouched here, stays as it is.
  writeFileOrDie(path, std::string_view(saved.constData(), static_cast<size_t>(saved.size())));
  cache.saveToFile(fileName, WholeFile::Durability::Unsynced);
  {
    QFile written(fileName);
    FUZZ_CHECK(written.open(QIODevice::ReadOnly));
    FUZZ_CHECK(written.readAll() == saved);
  }
  QFile::remove(fileName);

  showInList(cache);
  return 0;
}
