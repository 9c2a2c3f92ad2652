// The real main window, each run in a child process started as a user starts the program: the
// time to an idle window with a cached folder of 20,000 and 100,000 games against the time
// with an empty folder, what the idle window costs, and its peak memory once idle.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "BenchFigures.h"
#include "BenchHarness.h"
#include "BenchLibrary.h"

namespace quelmix::bench {

namespace {

struct WindowRun {
  bool ok = false;
  double startup = 1e300;  // seconds from the start of the process to the idle window
  double idleCpu = 0;      // seconds of CPU per second while idle
  double peakMb = 1e300;
};

// The best of reps starts of the window on folder, with a copy of cacheFile (none when empty)
// as its cache. The current folder is the system's temporary folder, where other programs come
// and go, as a terminal's often is.
WindowRun startWindow(const QString& folder, const QString& cacheFile, int games, int reps) {
  const QString dataDir = QString::fromStdString(scratchPath("window-" + std::to_string(games)));
  WindowRun best;
  for (int r = 0; r < reps; ++r) {
    QDir(dataDir).removeRecursively();
    QDir().mkpath(dataDir);
    // Also the window's runtime folder, which Qt wants private.
    QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!cacheFile.isEmpty() && !QFile::copy(cacheFile, QDir(dataDir).filePath("gbcache.ini"))) return {};
    QProcess child;
    child.setProgram(QUELMIX_BENCH_WINDOW);
    child.setArguments({dataDir, folder, QString::number(games)});
    child.setWorkingDirectory(QString::fromStdString(std::filesystem::temp_directory_path().string()));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto started = std::chrono::steady_clock::now();
    child.start();
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
      return {};
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3) return {};
    const double startedNs =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count());
    best.ok = true;
    best.startup = std::min(best.startup, (fields[0].toDouble() - startedNs) * 1e-9);
    best.idleCpu = std::max(best.idleCpu, fields[1].toDouble() * 1e-9);
    best.peakMb = std::min(best.peakMb, fields[2].toDouble() / 1024.0);
  }
  return best;
}

std::string megabytes(double mb) { return fixed(mb, 1) + " MB"; }
std::string cpuPerSecond(double s) { return seconds(s) + "/s"; }

}  // namespace

void addWindowFigures(Table& table) {
  const QString emptyFolder = QString::fromStdString(scratchPath("empty-folder"));
  QDir().mkpath(emptyFolder);
  note("the window started on an empty folder");
  const WindowRun empty = startWindow(emptyFolder, QString(), 0, 5);
  if (!empty.ok) {
    table.failed("start-up of the window", "the window did not start on an empty folder");
    return;
  }
  // The idle window may cost a hundredth of one core at most: timers, nothing read.
  constexpr double kIdleCpu = 0.01;
  table.limit("CPU of the idle window, empty folder", empty.idleCpu, kIdleCpu, cpuPerSecond);
  double startupAt[2] = {0, 0};
  for (std::size_t i = 0; i < kLibrarySizes.size(); ++i) {
    const GeneratedLibrary& lib = library(kLibrarySizes[i]);
    const std::string n = gamesText(lib.games);
    note("the window started on a cached folder of " + n + " games");
    const WindowRun run = startWindow(lib.folder, lib.cacheFile, lib.games, lib.games > 50000 ? 3 : 5);
    if (!run.ok) {
      table.failed("start-up of the window with " + n + " games", "the window did not show the games");
      continue;
    }
    startupAt[i] = run.startup;
    table.atMost("start-up to an idle window, cached folder of " + n + " games (empty folder)", run.startup,
                 empty.startup, i == 0 ? 2.0 : 4.0, seconds);
    table.limit("CPU of the idle window, " + n + " games", run.idleCpu, kIdleCpu, cpuPerSecond);
    // A kilobyte per game: the records with their texts and what the list and the cache keep.
    const double allowed = empty.peakMb + double(lib.games) / 1024.0;
    table.limit("peak memory of the idle window, " + n + " games (empty window " + megabytes(empty.peakMb) +
                    " + 1 KB per game)",
                run.peakMb, allowed, megabytes);
  }
  if (startupAt[0] > 0 && startupAt[1] > 0)
    table.atMost("start-up at " + gamesText(kLibrarySizes[1]) + " games (at " + gamesText(kLibrarySizes[0]) + ")",
                 startupAt[1], startupAt[0], 5.5, seconds);
}

}  // namespace quelmix::bench
