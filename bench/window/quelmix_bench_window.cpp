// quelmix_bench_window DATA_DIR ROM_FOLDER GAMES: the real main window, offscreen, whose
// directory pane starts in ROM_FOLDER as a saved setting makes it do, so that the game list
// reads it at start-up with the cache file in DATA_DIR. Once the list holds GAMES games and the
// process has stopped working, it prints one line and closes the window:
//   IDLE_AT_NS IDLE_CPU_NS_PER_S PEAK_KB
// IDLE_AT_NS is the steady clock (CLOCK_MONOTONIC) when the last burst of start-up work ended,
// for the caller to compare with the moment it started the process; IDLE_CPU_NS_PER_S is what
// the idle window costs per second afterwards; PEAK_KB the peak resident size at that point.
// Exit status 0, or 1 when the list never showed the games.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "gui/main/MainWindow.h"
#include "core/common/AppPaths.h"
#include "core/common/SettingsFile.h"
#include "gui/panes/GameListPane.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t processCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

long peakKb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Watches the whole process's CPU time in short steps. A step in which the process used more
// than a tenth of one core counts as work, whichever thread did it (the user-interface thread
// or one of Qt's own, such as the file-system model's).
class WorkWatch {
public:
  static constexpr auto kStep = std::chrono::milliseconds(5);
  static constexpr std::int64_t kBusyNs = 500000;  // of CPU in one step

  WorkWatch() : lastWork_(nowNs()), thread_([this] { run(); }) {}
  ~WorkWatch() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The end of the last step with work in it.
  std::int64_t lastWork() const { return lastWork_; }

private:
  void run() {
    std::int64_t cpu = processCpuNs();
    while (!stop_) {
      std::this_thread::sleep_for(kStep);
      const std::int64_t now = nowNs(), after = processCpuNs();
      if (after - cpu > kBusyNs) lastWork_ = now;
      cpu = after;
    }
  }
  std::atomic<std::int64_t> lastWork_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs the event loop, waking every few milliseconds to ask done, until done says yes or
// limitMs have passed; true when done said yes.
bool runUntil(int limitMs, const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer check;
  bool met = false;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limitMs);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) {
      met = true;
      loop.quit();
    } else if (Clock::now() >= end) {
      loop.quit();
    }
  });
  check.start(10);
  loop.exec();
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  alarm(300);  // a window that never finishes must not hold the benchmark up
  WorkWatch watch;
  const QString dataDir = QString::fromLocal8Bit(argv[1]);
  const QString folder = QString::fromLocal8Bit(argv[2]);
  const std::size_t games = std::strtoul(argv[3], nullptr, 10);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", QDir(dataDir).filePath("config").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", QDir(dataDir).filePath("data").toLocal8Bit().constData(), 1);
  setenv("XDG_RUNTIME_DIR", dataDir.toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("Quelmix");
  quelmix::AppPaths::setDataDir(dataDir);
  {
    quelmix::SettingsFile settings(quelmix::AppPaths::settingsFile());
    settings.writeString("DIRECTORY", "CurrentDir", folder);
    settings.flush();
  }
  quelmix::MainWindow window;
  window.resize(1280, 900);
  window.show();
  const bool shown =
      runUntil(120000, [&] { return window.gameListPane && window.gameListPane->gameRecords.size() == games; });
  // Idle: nothing worked for a while.
  constexpr std::int64_t kQuietNs = 400000000;
  runUntil(120000, [&] { return nowNs() - watch.lastWork() >= kQuietNs; });
  const std::int64_t idleAt = watch.lastWork();
  watch.stop();
  // What the idle window costs: its own timers, and any re-reading of folders.
  const std::int64_t cpuBefore = processCpuNs(), wallBefore = nowNs();
  {
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  const double idleSeconds = double(nowNs() - wallBefore) * 1e-9;
  const double idleCpu = double(processCpuNs() - cpuBefore) / idleSeconds;
  std::printf("%lld %.0f %ld\n", static_cast<long long>(idleAt), idleCpu, peakKb());
  std::fflush(stdout);
  window.close();
  return shown ? 0 : 1;
}
