// Peak memory of the real main window showing 20,000 games, run in a child process so that
// nothing the benchmark itself holds is counted.
#include <QDir>
#include <QFile>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "BenchFigures.h"
#include "BenchHarness.h"
#include "BenchLibrary.h"

extern char** environ;

namespace quelmix::bench {

void AddMemoryFigures(Table& table) {
  const GeneratedLibrary& lib = Library();
  Note("peak memory of the window with " + std::to_string(lib.games) + " games");
  // The window's own program folder, holding the cache a user of these games would have.
  const QString dataDir = QString::fromStdString(ScratchPath("window"));
  QDir().mkpath(dataDir);
  // Also the window's runtime folder, which Qt wants private.
  QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QFile::remove(QDir(dataDir).filePath("gbcache.ini"));
  QFile::copy(lib.cacheFile, QDir(dataDir).filePath("gbcache.ini"));

  const std::string program = QUELMIX_BENCH_WINDOW;
  const std::string data = dataDir.toStdString(), folder = lib.folder.toStdString(),
                    games = std::to_string(lib.games);
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(data.c_str()),
                  const_cast<char*>(folder.c_str()), const_cast<char*>(games.c_str()), nullptr};
  pid_t child = 0;
  int status = 0;
  rusage usage{};  // of this one child: RUSAGE_CHILDREN would also hold what ran before an exec
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, args, environ) != 0 ||
      wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    table.Failed("peak memory of the window showing 20,000 games", "the window did not show the games");
    return;
  }
  const double megabytes = double(usage.ru_maxrss) / 1024.0;
  table.Limit("peak memory of the window showing 20,000 games (whole run)", megabytes, 150.0,
              [](double mb) { return Fixed(mb, 1) + " MB"; });
}

}  // namespace quelmix::bench
