// The game library at 20,000 and 100,000 games, on the path a user takes: the first read of a
// folder, the cache save after it, the read after a start (the cache loaded from its file, in
// key order, then the folder listed in the file system's order), the command line's scan of a
// folder it has read before, and a filter keystroke. Each is measured against a floor doing the
// same I/O (or, for the filter, the program's own filter function on the same records), and each
// figure at 100,000 games against its figure at 20,000.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchFigures.h"
#include "BenchHarness.h"
#include "BenchLibrary.h"
#include "core/library/GameDirectory.h"
#include "core/library/GameListModel.h"
#include "gui/panes/GameListPane.h"

namespace quelmix::bench {

namespace {

// Lets the list and its view do all the work the last change left them (layout, paint).
void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The game list pane as the window shows it: report view, on screen.
std::unique_ptr<GameListPane> shownPane() {
  auto pane = std::make_unique<GameListPane>();
  pane->resize(1000, 700);
  pane->show();
  settle();
  return pane;
}

std::size_t listNames(const std::string& folder) {
  std::size_t names = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  while (dirent* e = ::readdir(dir))
    if (e->d_type != DT_DIR) ++names;
  ::closedir(dir);
  return names;
}

// What telling a changed game from an unchanged one cannot do without: list the folder and ask
// the system about every file once.
std::size_t listAndStat(const std::string& folder) {
  std::size_t files = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  while (dirent* e = ::readdir(dir)) {
    struct stat st {};
    if (e->d_type != DT_DIR && ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0) ++files;
  }
  ::closedir(dir);
  return files;
}

// The floor of a first read: list, then open, read 332 bytes and close every file.
std::size_t readEveryHeader(const std::string& folder) {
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

QByteArray readWhole(const std::string& path) {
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
bool writeDurably(const std::string& path, const QByteArray& bytes) {
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == ssize_t(bytes.size());
  ok = ::fdatasync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

struct Figures {
  double firstRead = 0, save = 0, secondRead = 0, repeatScan = 0, filter = 0;
};

// What a file is on the disk: a write replaces it with a new file (another inode).
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// "quelmix scan FOLDER" run again on a folder whose games are all in the cache: the program
// started, the cache file loaded, each game checked against its file, the list printed (to
// /dev/null). Against reading the cache file and listing the folder. A scan that changes
// nothing must leave the cache file alone.
double repeatScan(Table& table, const GeneratedLibrary& lib, int reps) {
  const std::string n = gamesText(lib.games);
  const QString dataDir = QString::fromStdString(scratchPath("scan-" + std::to_string(lib.games)));
  QDir().mkpath(dataDir);
  const QString cache = QDir(dataDir).filePath("gbcache.ini");
  QFile::remove(cache);
  if (!QFile::copy(lib.cacheFile, cache)) {
    table.failed("repeat scan, " + n + " games", "the cache file could not be copied");
    return 0;
  }
  const QByteArray expected = readCountsText(lib.games, 0).toUtf8();
  bool ok = true;
  auto scan = [&] {
    QProcess program;
    program.setProgram(QUELMIX_BINARY);
    program.setArguments({"--data-dir", dataDir, "scan", lib.folder});
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start();
    ok = ok && program.waitForFinished(300000) && program.exitStatus() == QProcess::NormalExit &&
         program.exitCode() == 0 && program.readAllStandardError().contains(expected);
  };
  struct stat before {
  }, after{};
  ok = ::stat(cache.toLocal8Bit().constData(), &before) == 0;
  const std::string cacheFile = lib.cacheFile.toStdString(), folder = lib.folder.toStdString();
  const BestPair best = bestWallOfBoth(reps, {scan}, {[&] {
                                         const bool read = !readWhole(cacheFile).isEmpty();
                                         ok = ok && read && int(listNames(folder)) == lib.games;
                                       }});
  if (!ok) {
    table.failed("repeat scan, " + n + " games", "the scan failed or did not take every game from the cache");
    return 0;
  }
  if (::stat(cache.toLocal8Bit().constData(), &after) != 0 || !sameFile(before, after)) {
    table.failed("repeat scan, " + n + " games", "a scan that changed nothing wrote the cache file");
    return 0;
  }
  const std::string caption = "repeat `quelmix scan` of " + n + " cached games (read the cache file, list the folder)";
  if (lib.games >= 100000)
    table.atMost(caption, best.measured, best.baseline, 3.0, seconds);
  else
    table.shown(caption, best.measured, best.baseline, seconds);
  // The same scan against the floor with the one question per file that each record's check of
  // its file's time and size needs.
  std::size_t files = 0;
  const double withStat = bestWall(reps, [&] {
    const bool read = !readWhole(cacheFile).isEmpty();
    files = read ? listAndStat(folder) : 0;
  });
  if (int(files) == lib.games)
    table.shown(
        "repeat `quelmix scan` of " + n + " cached games (read the cache file, list the folder, stat each file)",
        best.measured, withStat, seconds);
  return best.measured;
}

// The best of reps of measured and of its floor, run by turns.
struct Best {
  double measured = 1e300, floor = 1e300;
  void take(double m, double f) {
    measured = std::min(measured, m);
    floor = std::min(floor, f);
  }
};

double timed(const std::function<void()>& f) { return bestWall(1, f); }

Figures libraryFigures(Table& table, const GeneratedLibrary& lib) {
  const std::string n = gamesText(lib.games);
  const std::string folder = lib.folder.toStdString();
  const int reps = lib.games > 50000 ? 5 : 9;
  note("library of " + n + " games: first read and save");
  auto pane = shownPane();
  const QString empty = QString::fromStdString(scratchPath("empty"));
  QDir().mkpath(empty);
  const QString saved = QString::fromStdString(scratchPath("gbcache-saved.ini"));
  const std::string floorCopy = scratchPath("gbcache-floor.ini");
  Figures out;
  bool ok = true;

  // A first read from an empty cache, then the save that follows it (at exit), each against
  // its floor; every round starts again from an empty cache and list.
  Best first, save;
  QByteArray savedBytes;
  for (int r = 0; r < reps; ++r) {
    pane->gameCache.clear();
    pane->readDirectory(empty);
    settle();
    const double read = timed([&] { pane->readDirectory(lib.folder); });
    ok = ok && pane->newCount == lib.games;
    const double write = timed([&] { pane->gameCache.saveToFile(saved); });
    if (savedBytes.isEmpty()) savedBytes = readWhole(saved.toStdString());
    std::size_t headers = 0;
    const double readFloor = timed([&] { headers = readEveryHeader(folder); });
    const double writeFloor = timed([&] { ok = writeDurably(floorCopy, savedBytes) && ok; });
    ok = ok && int(headers) == lib.games;
    first.take(read, readFloor);
    save.take(write, writeFloor);
  }
  GameCache check;
  check.loadFromFile(saved);
  if (!ok || check.count() != lib.games) {
    table.failed("first read and save of " + n + " games", "not every game was read, or the save lost some");
    return {};
  }
  out.firstRead = first.measured;
  out.save = save.measured;
  table.atMost("first read of " + n + " ROM files, model updated (list, open, read 332 bytes, close)", first.measured,
               first.floor, 1.5, seconds);
  const std::string size = fixed(double(savedBytes.size()) / (1024.0 * 1024.0), 1) + " MB";
  table.atMost("cache save after that read, " + size + " (write, sync, rename the same bytes)", save.measured,
               save.floor, 3.0, seconds);

  // The read after a start: the cache as loaded from its file, then the folder read.
  note("library of " + n + " games: read after a start, filter keystroke");
  const std::string cacheFile = lib.cacheFile.toStdString();
  const BestPair second = bestWallOfBoth(reps,
                                         {[&] {
                                            loadCacheFile(pane->gameCache, lib.cacheFile);
                                            pane->readDirectory(lib.folder);
                                            ok = ok && pane->cachedCount == lib.games && pane->newCount == 0;
                                          },
                                          [&] {
                                            pane->gameCache.clear();
                                            pane->readDirectory(empty);
                                            settle();
                                          }},
                                         {[&] {
                                           const bool read = !readWhole(cacheFile).isEmpty();
                                           ok = ok && read && int(listNames(folder)) == lib.games;
                                         }});
  if (!ok) {
    table.failed("read after a start, " + n + " games", "not every game came from the cache");
    return out;
  }
  out.secondRead = second.measured;
  table.atMost("read after a start, " + n + " games: cache file loaded, folder read (read the file, list the folder)",
               second.measured, second.baseline, 2.0, seconds);
  out.repeatScan = repeatScan(table, lib, reps);

  // A keystroke: the filter goes from one letter short to the whole word.
  settle();
  const QString shorter = lib.filterHit.left(lib.filterHit.size() - 1);
  std::vector<int> bare;
  const BestPair filter = bestWallOfBoth(lib.games > 50000 ? 9 : 15,
                                         {[&] {
                                            pane->findChild<QLineEdit*>("edtFilter")->setText(lib.filterHit);
                                            settle();
                                          },
                                          [&] {
                                            pane->findChild<QLineEdit*>("edtFilter")->setText(shorter);
                                            settle();
                                          }},
                                         {[&] { bare = filterGames(pane->gameRecords, lib.filterHit, true, true); }});
  if (pane->model()->rows() != bare || bare.size() != std::size_t(lib.games / 10)) {
    table.failed("filter keystroke, " + n + " games", "the list shows other games than the filter function finds");
    return out;
  }
  out.filter = filter.measured;
  const std::string caption = "filter keystroke, " + n + " games, 10% match, model and view (the filter function)";
  if (lib.games >= 100000)
    table.atMost(caption, filter.measured, filter.baseline, 2.0, seconds);
  else
    table.shown(caption, filter.measured, filter.baseline, seconds);
  pane->findChild<QLineEdit*>("edtFilter")->setText(QString());
  settle();
  return out;
}

}  // namespace

void addLibraryFigures(Table& table) {
  const Figures small = libraryFigures(table, library(kLibrarySizes[0]));
  const Figures large = libraryFigures(table, library(kLibrarySizes[1]));
  const std::string growth = " at " + gamesText(kLibrarySizes[1]) + " games (at " + gamesText(kLibrarySizes[0]) + ")";
  struct Row {
    const char* name;
    double Figures::*figure;
  };
  for (const Row& row : {Row{"first read", &Figures::firstRead}, Row{"cache save", &Figures::save},
                         Row{"read after a start", &Figures::secondRead}, Row{"repeat scan", &Figures::repeatScan},
                         Row{"filter keystroke", &Figures::filter}}) {
    if (small.*row.figure > 0 && large.*row.figure > 0)
      table.atMost(row.name + growth, large.*row.figure, small.*row.figure, 5.5, seconds);
  }
}

}  // namespace quelmix::bench
