// The game library at 20,000 and 100,000 games, on the path a user takes: the first read of a
// folder, the cache save after it, the read after a start (the cache loaded from its file, in
// key order, then the folder listed in the file system's order) and a filter keystroke. Each is
// measured against a floor doing the same I/O (or, for the filter, the program's own filter
// function on the same records), and each figure at 100,000 games against its figure at 20,000.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchFigures.h"
#include "BenchHarness.h"
#include "BenchLibrary.h"
#include "library/GameListModel.h"
#include "library/UfrmGames.h"

namespace quelmix::bench {

namespace {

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

std::size_t ListNames(const std::string& folder) {
  std::size_t names = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  while (dirent* e = ::readdir(dir))
    if (e->d_type != DT_DIR) ++names;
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

QByteArray ReadWhole(const std::string& path) {
  QByteArray bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  bytes.resize(qsizetype(size));
  const ssize_t got = ::pread(fd, bytes.data(), std::size_t(size), 0);
  ::close(fd);
  if (got != size) bytes.clear();
  return bytes;
}

// The floor of a durable save: the bytes to a new file beside the target, on the disk, then
// renamed over the target.
bool WriteDurably(const std::string& path, const QByteArray& bytes) {
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == ssize_t(bytes.size());
  ok = ::fdatasync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

struct Figures {
  double firstRead = 0, save = 0, secondRead = 0, filter = 0;
};

// The best of reps of measured and of its floor, run by turns.
struct Best {
  double measured = 1e300, floor = 1e300;
  void Take(double m, double f) {
    measured = std::min(measured, m);
    floor = std::min(floor, f);
  }
};

double Timed(const std::function<void()>& f) { return BestWall(1, f); }

Figures LibraryFigures(Table& table, const GeneratedLibrary& lib) {
  const std::string n = GamesText(lib.games);
  const std::string folder = lib.folder.toStdString();
  const int reps = lib.games > 50000 ? 5 : 9;
  Note("library of " + n + " games: first read and save");
  auto pane = ShownPane();
  const QString empty = QString::fromStdString(ScratchPath("empty"));
  QDir().mkpath(empty);
  const QString saved = QString::fromStdString(ScratchPath("gbcache-saved.ini"));
  const std::string floorCopy = ScratchPath("gbcache-floor.ini");
  Figures out;
  bool ok = true;

  // A first read from an empty cache, then the save that follows it (at exit), each against
  // its floor; every round starts again from an empty cache and list.
  Best first, save;
  QByteArray savedBytes;
  for (int r = 0; r < reps; ++r) {
    pane->GameCache.Clear();
    pane->ReadDirectory(empty);
    Settle();
    const double read = Timed([&] { pane->ReadDirectory(lib.folder); });
    ok = ok && pane->NewCount == lib.games;
    const double write = Timed([&] { pane->GameCache.SaveToFile(saved); });
    if (savedBytes.isEmpty()) savedBytes = ReadWhole(saved.toStdString());
    std::size_t headers = 0;
    const double readFloor = Timed([&] { headers = ReadEveryHeader(folder); });
    const double writeFloor = Timed([&] { ok = WriteDurably(floorCopy, savedBytes) && ok; });
    ok = ok && int(headers) == lib.games;
    first.Take(read, readFloor);
    save.Take(write, writeFloor);
  }
  TGameCache check;
  check.LoadFromFile(saved);
  if (!ok || check.Count() != lib.games) {
    table.Failed("first read and save of " + n + " games", "not every game was read, or the save lost some");
    return {};
  }
  out.firstRead = first.measured;
  out.save = save.measured;
  table.AtMost("first read of " + n + " ROM files, model updated (list, open, read 332 bytes, close)", first.measured,
               first.floor, 1.5, Seconds);
  const std::string size = Fixed(double(savedBytes.size()) / (1024.0 * 1024.0), 1) + " MB";
  table.AtMost("cache save after that read, " + size + " (write, sync, rename the same bytes)", save.measured,
               save.floor, 3.0, Seconds);

  // The read after a start: the cache as loaded from its file, then the folder read.
  Note("library of " + n + " games: read after a start, filter keystroke");
  const std::string cacheFile = lib.cacheFile.toStdString();
  const BestPair second = BestWallOfBoth(reps,
                                         {[&] {
                                            LoadCacheFile(pane->GameCache, lib.cacheFile);
                                            pane->ReadDirectory(lib.folder);
                                            ok = ok && pane->CachedCount == lib.games && pane->NewCount == 0;
                                          },
                                          [&] {
                                            pane->GameCache.Clear();
                                            pane->ReadDirectory(empty);
                                            Settle();
                                          }},
                                         {[&] {
                                           const bool read = !ReadWhole(cacheFile).isEmpty();
                                           ok = ok && read && int(ListNames(folder)) == lib.games;
                                         }});
  if (!ok) {
    table.Failed("read after a start, " + n + " games", "not every game came from the cache");
    return out;
  }
  out.secondRead = second.measured;
  table.AtMost("read after a start, " + n + " games: cache file loaded, folder read (read the file, list the folder)",
               second.measured, second.baseline, 2.0, Seconds);

  // A keystroke: the filter goes from one letter short to the whole word.
  Settle();
  const QString shorter = lib.filterHit.left(lib.filterHit.size() - 1);
  std::vector<int> bare;
  const BestPair filter = BestWallOfBoth(lib.games > 50000 ? 9 : 15,
                                         {[&] {
                                            pane->edtFilter->setText(lib.filterHit);
                                            Settle();
                                          },
                                          [&] {
                                            pane->edtFilter->setText(shorter);
                                            Settle();
                                          }},
                                         {[&] { bare = FilterGames(pane->GameRecords, lib.filterHit, true, true); }});
  if (pane->Model()->Rows() != bare || bare.size() != std::size_t(lib.games / 10)) {
    table.Failed("filter keystroke, " + n + " games", "the list shows other games than the filter function finds");
    return out;
  }
  out.filter = filter.measured;
  const std::string caption = "filter keystroke, " + n + " games, 10% match, model and view (the filter function)";
  if (lib.games >= 100000)
    table.AtMost(caption, filter.measured, filter.baseline, 2.0, Seconds);
  else
    table.Shown(caption, filter.measured, filter.baseline, Seconds);
  pane->edtFilter->setText(QString());
  Settle();
  return out;
}

}  // namespace

void AddLibraryFigures(Table& table) {
  const Figures small = LibraryFigures(table, Library(kLibrarySizes[0]));
  const Figures large = LibraryFigures(table, Library(kLibrarySizes[1]));
  const std::string growth = " at " + GamesText(kLibrarySizes[1]) + " games (at " + GamesText(kLibrarySizes[0]) + ")";
  struct Row {
    const char* name;
    double Figures::*figure;
  };
  for (const Row& row : {Row{"first read", &Figures::firstRead}, Row{"cache save", &Figures::save},
                         Row{"read after a start", &Figures::secondRead}, Row{"filter keystroke", &Figures::filter}}) {
    if (small.*row.figure > 0 && large.*row.figure > 0)
      table.AtMost(row.name + growth, large.*row.figure, small.*row.figure, 5.5, Seconds);
  }
}

}  // namespace quelmix::bench
