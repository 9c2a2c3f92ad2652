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
WindowRun StartWindow(const QString& folder, const QString& cacheFile, int games, int reps) {
  const QString dataDir = QString::fromStdString(ScratchPath("window-" + std::to_string(games)));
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
    const double startedNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count());
    best.ok = true;
    best.startup = std::min(best.startup, (fields[0].toDouble() - startedNs) * 1e-9);
    best.idleCpu = std::max(best.idleCpu, fields[1].toDouble() * 1e-9);
    best.peakMb = std::min(best.peakMb, fields[2].toDouble() / 1024.0);
  }
  return best;
}

std::string Megabytes(double mb) { return Fixed(mb, 1) + " MB"; }
std::string CpuPerSecond(double s) { return Seconds(s) + "/s"; }

}  // namespace

void AddWindowFigures(Table& table) {
  const QString emptyFolder = QString::fromStdString(ScratchPath("empty-folder"));
  QDir().mkpath(emptyFolder);
  Note("the window started on an empty folder");
  const WindowRun empty = StartWindow(emptyFolder, QString(), 0, 5);
  if (!empty.ok) {
    table.Failed("start-up of the window", "the window did not start on an empty folder");
    return;
  }
  // The idle window may cost a hundredth of one core at most: timers, nothing read.
  constexpr double kIdleCpu = 0.01;
  table.Limit("CPU of the idle window, empty folder", empty.idleCpu, kIdleCpu, CpuPerSecond);
  double startupAt[2] = {0, 0};
  for (std::size_t i = 0; i < kLibrarySizes.size(); ++i) {
    const GeneratedLibrary& lib = Library(kLibrarySizes[i]);
    const std::string n = GamesText(lib.games);
    Note("the window started on a cached folder of " + n + " games");
    const WindowRun run = StartWindow(lib.folder, lib.cacheFile, lib.games, lib.games > 50000 ? 3 : 5);
    if (!run.ok) {
      table.Failed("start-up of the window with " + n + " games", "the window did not show the games");
      continue;
    }
    startupAt[i] = run.startup;
    table.AtMost("start-up to an idle window, cached folder of " + n + " games (empty folder)", run.startup,
                 empty.startup, i == 0 ? 2.0 : 4.0, Seconds);
    table.Limit("CPU of the idle window, " + n + " games", run.idleCpu, kIdleCpu, CpuPerSecond);
    // A kilobyte per game: the records with their texts and what the list and the cache keep.
    const double allowed = empty.peakMb + double(lib.games) / 1024.0;
    table.Limit("peak memory of the idle window, " + n + " games (empty window " + Megabytes(empty.peakMb) +
                    " + 1 KB per game)",
                run.peakMb, allowed, Megabytes);
  }
  if (startupAt[0] > 0 && startupAt[1] > 0)
    table.AtMost("start-up at " + GamesText(kLibrarySizes[1]) + " games (at " + GamesText(kLibrarySizes[0]) + ")",
                 startupAt[1], startupAt[0], 5.5, Seconds);
}

}  // namespace quelmix::bench
