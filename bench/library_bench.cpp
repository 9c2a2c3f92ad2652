// The game library on 20,000 games: reading the directory the first time (every header) and
// again (everything from the cache), loading and saving the cache file, a filter keystroke and
// the sorts, each against the plainest loop that does the same work.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchFigures.h"
#include "BenchHarness.h"
#include "BenchLibrary.h"
#include "library/GameDates.h"
#include "library/GameListModel.h"
#include "library/UfrmGames.h"

namespace quelmix::bench {

namespace {

constexpr int kReps = 9;
constexpr int kListReps = 15;  // a few milliseconds each: more tries for the best
constexpr int kCacheReps = 31;  // about a millisecond each: on a shared machine the best needs many tries

// Lets the list and its view do all the work the last change left them (layout, paint).
void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The game list pane as the window shows it: report view, on screen.
std::unique_ptr<TfrmGames> ShownPane() {
  auto pane = std::make_unique<TfrmGames>();
  pane->resize(1000, 700);
  pane->show();
  Settle();
  return pane;
}

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir))
    if (e->d_type != DT_DIR) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

// The floor of a first read: list, then open, read 332 bytes and close every file.
std::size_t ReadEveryHeader(const std::string& folder) {
  std::size_t read = 0;
  char header[332];
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const int dirFd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_type == DT_DIR) continue;
    const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::read(fd, header, sizeof header) == ssize_t(sizeof header)) ++read;
    ::close(fd);
  }
  ::closedir(dir);
  return read;
}

void DirectoryFigures(Table& table) {
  const GeneratedLibrary& lib = Library();
  const std::string folder = lib.folder.toStdString();
  auto pane = ShownPane();
  Note("directory reads of " + std::to_string(lib.games) + " ROM files");

  // The read itself, up to the model holding the games; the view's painting is the same for
  // every change of the list and is measured with the filter and the sorts. Each first read
  // starts from an empty cache and an empty list, as at the first read after start.
  const QString empty = QString::fromStdString(ScratchPath("empty"));
  QDir().mkpath(empty);
  std::size_t headers = 0;
  const BestPair first = BestWallOfBoth(kReps,
                                        {[&] { pane->ReadDirectory(lib.folder); },
                                         [&] {
                                           pane->GameCache.Clear();
                                           pane->ReadDirectory(empty);
                                           Settle();
                                         }},
                                        {[&] { headers = ReadEveryHeader(folder); }});
  const bool firstOk = pane->NewCount == lib.games && int(headers) == lib.games;

  std::size_t names = 0;
  const BestPair second = BestWallOfBoth(kReps, {[&] { pane->ReadDirectory(lib.folder); }, Settle},
                                         {[&] { names = ListNames(folder).size(); }});
  const bool secondOk = pane->CachedCount == lib.games && int(names) == lib.games;

  const std::string n = std::to_string(lib.games / 1000) + ",000";
  if (firstOk)
    table.AtMost("first read of " + n + " ROM files, model updated (list, open, read 332 bytes, close)", first.measured, first.baseline, 1.5,
                 Seconds);
  else
    table.Failed("first read of " + n + " ROM files", "not every file was read as a game");
  if (secondOk)
    table.AtMost("second read, all from the cache, model updated (only list the directory)", second.measured, second.baseline, 2.0, Seconds);
  else
    table.Failed("second read, all from the cache", "not every game came from the cache");
}

QByteArray ReadWhole(const std::string& path) {
  QByteArray bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  bytes.resize(qsizetype(size));
  ssize_t got = ::pread(fd, bytes.data(), std::size_t(size), 0);
  ::close(fd);
  if (got != size) bytes.clear();
  return bytes;
}

bool WriteWhole(const std::string& path, const QByteArray& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == ssize_t(bytes.size());
  return ::close(fd) == 0 && ok;
}

void CacheFigures(Table& table) {
  const GeneratedLibrary& lib = Library();
  Note("loading and saving a " + std::to_string(lib.games) + "-entry gbcache.ini");
  const std::string source = lib.cacheFile.toStdString();
  const std::string plainCopy = ScratchPath("gbcache-plain.ini");
  const QString saved = QString::fromStdString(ScratchPath("gbcache-saved.ini"));

  const QByteArray bytes = ReadWhole(source);
  QByteArray again;
  bool plainOk = true;
  TGameCache cache;
  const BestPair load = BestWallOfBoth(kCacheReps, {[&] { cache.LoadFromFile(lib.cacheFile); }, [&] { cache.Clear(); }},
                                       {[&] { again = ReadWhole(source); }});
  plainOk = again == bytes;
  const BestPair save = BestWallOfBoth(kCacheReps, {[&] { cache.SaveToFile(saved); }},
                                       {[&] { plainOk = WriteWhole(plainCopy, bytes) && plainOk; }});
  // The same save without waiting for the disk: what the save costs beside the sync that keeps
  // the user's comments through a power cut.
  const BestPair unsynced = BestWallOfBoth(kCacheReps, {[&] { cache.SaveToFile(saved, WholeFile::Durability::Unsynced); }},
                                           {[&] { plainOk = WriteWhole(plainCopy, bytes) && plainOk; }});
  const bool same = cache.Count() == lib.games && ReadWhole(saved.toStdString()) == bytes;

  if (!plainOk || !same || bytes.isEmpty()) {
    table.Failed("load and save of gbcache.ini", "the saved file differs from the one loaded");
    return;
  }
  const std::string size = Fixed(double(bytes.size()) / (1024.0 * 1024.0), 1) + " MB";
  table.AtMost("load gbcache.ini, 20,000 entries, " + size + " (read the bytes whole)", load.measured, load.baseline, 3.0,
               Seconds);
  table.AtMost("save gbcache.ini, 20,000 entries (write the bytes whole)", save.measured, save.baseline, 3.0, Seconds);
  table.AtMost("the same save without its disk sync (write the bytes whole)", unsynced.measured, unsynced.baseline, 3.0,
               Seconds);
}

// The filter's own work on bare records: Game Name and Comment joined, a to z made capitals,
// then searched; one buffer for every record, so nothing is allocated per record.
std::vector<int> BareFilter(const std::vector<ListedGame>& games, const QString& filter) {
  QString upperFilter = filter;
  for (QChar& c : upperFilter)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  std::vector<int> rows;
  QString joined;
  joined.reserve(256);
  for (std::size_t i = 0; i < games.size(); ++i) {
    joined.resize(0);
    joined += games[i].record[kFieldGameName];
    joined += games[i].record[kFieldComment];
    for (QChar& c : joined)
      if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    if (QStringView(joined).contains(QStringView(upperFilter))) rows.push_back(int(i));
  }
  return rows;
}

void ListFigures(Table& table) {
  const GeneratedLibrary& lib = Library();
  Note("filter keystroke and sorts on " + std::to_string(lib.games) + " games");
  auto pane = ShownPane();
  pane->GameCache.Clear();
  pane->GameCache.LoadFromFile(lib.cacheFile);
  pane->ReadDirectory(lib.folder);
  Settle();
  if (pane->CachedCount != lib.games) {
    table.Failed("filter and sort of the game list", "the generated games did not all come from the cache");
    return;
  }

  // A keystroke: the filter goes from one letter short to the whole word.
  const QString shorter = lib.filterHit.left(lib.filterHit.size() - 1);
  std::vector<int> bare;
  const BestPair filter = BestWallOfBoth(kListReps,
                                         {[&] {
                                            pane->edtFilter->setText(lib.filterHit);
                                            Settle();
                                          },
                                          [&] {
                                            pane->edtFilter->setText(shorter);
                                            Settle();
                                          }},
                                         {[&] { bare = BareFilter(pane->GameRecords, lib.filterHit); }});
  const bool filterOk = pane->Model()->Rows() == bare && bare.size() == std::size_t(lib.games / 10);
  if (filterOk)
    table.AtMost("filter keystroke, 20,000 games, 10% match, model and view (bare loop)", filter.measured, filter.baseline, 3.0,
                 Seconds);
  else
    table.Failed("filter keystroke", "the list shows other games than the bare filter finds");
  pane->edtFilter->setText(QString());
  Settle();

  struct SortCase {
    const char* caption;
    int column;
  };
  const QLocale locale;
  const DateTimeFormats formats = FirstReadFormats(locale);
  for (const SortCase& c : {SortCase{"First Read", kFieldFirstRead}, SortCase{"File Size", kFieldFileSize}}) {
    // The keys parsed beforehand: what is left is the sort itself.
    std::vector<std::pair<qint64, int>> parsed, keys;
    for (std::size_t i = 0; i < pane->GameRecords.size(); ++i) {
      const QString& text = pane->GameRecords[i].record[c.column];
      const qint64 key = c.column == kFieldFirstRead ? ParseFirstRead(text, locale, formats).value_or(0) : text.toLongLong();
      parsed.emplace_back(key, int(i));
    }
    // Each run starts from the directory order, sorted by another column before.
    const BestPair sort = BestWallOfBoth(kListReps,
                                         {[&] {
                                            pane->lviewGamesColumnClick(c.column);
                                            Settle();
                                          },
                                          [&] {
                                            pane->FillList();
                                            pane->SortColumn = kFieldGameName;
                                            Settle();
                                          }},
                                         {[&] { std::sort(keys.begin(), keys.end()); }, [&] { keys = parsed; }});
    std::vector<int> expected;
    for (const auto& k : keys) expected.push_back(k.second);
    if (pane->Model()->Rows() == expected)
      table.AtMost(std::string("sort 20,000 games by ") + c.caption + ", model and view (std::sort of parsed keys)",
                   sort.measured, sort.baseline, 5.0, Seconds);
    else
      table.Failed(std::string("sort by ") + c.caption, "the list's order differs from the sorted keys");
  }
}

}  // namespace

void AddLibraryFigures(Table& table) {
  DirectoryFigures(table);
  CacheFigures(table);
  ListFigures(table);
}

}  // namespace quelmix::bench
