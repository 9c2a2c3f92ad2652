// The program killed (SIGKILL, no chance to clean up) while it writes one of the user's files,
// many times at points spread over the write: afterwards the file is either the old one or the
// new one, whole. The real binary writes through its command line; the game list file, which
// has no command of its own, is written by this test binary started again as a helper.
//
// Kill points: the victim is watched through /proc/PID/io and killed once it has written a
// growing share of what a whole run writes, after a further number of looks drawn from a fixed
// seed, so the points fall before, inside and after the write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/common/QuelmixError.h"
#include "core/library/GameCache.h"
#include "core/multibuild/MultiGameList.h"
#include "support/QtPrinters.h"
#include "support/RomBuilder.h"
#include "support/TracedRun.h"

namespace quelmix {
namespace {

using test::RomBuilder;

constexpr int kKillsPerFile = 30;
constexpr const char* kListWriterVariable = "QUELMIX_CRASHSAFE_LIST_WRITER";

MultiEntries listOf(int games, const QString& tag) {
  MultiEntries entries;
  for (int i = 0; i < games; ++i)
    entries.push_back(
        {tag + " GAME " + QString::number(i), i % 3, {"128", "/roms/" + tag + QString::number(i) + ".gb"}});
  return entries;
}

// The helper: writes the list file over and over, the two versions in turn, until it is killed.
[[maybe_unused]] const bool kListWriter = [] {
  const char* file = std::getenv(kListWriterVariable);
  if (!file) return false;
  const MultiEntries lists[2] = {listOf(300, "OLD"), listOf(300, "NEW")};
  for (long i = 0;; ++i) {
    try {
      writeGameList(QString::fromLocal8Bit(file), lists[i % 2]);
    } catch (const QuelmixError&) {
      std::_Exit(3);
    }
  }
}();

long long bytesWritten(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

pid_t spawn(const std::vector<std::string>& words, const std::string& envAssignment = {}) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (!envAssignment.empty()) putenv(const_cast<char*>(envAssignment.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs to the end; the exit status.
int runToEnd(const std::vector<std::string>& words) {
  const pid_t pid = spawn(words);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs to the end, watching: about how many bytes the run writes in all (its output included).
long long measureWrites(const std::vector<std::string>& words) {
  const pid_t pid = spawn(words);
  long long most = 0;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) most = std::max(most, bytesWritten(pid));
  return most;
}

// Starts words, kills it once it has written `after` bytes and it has been looked at
// `moreLooks` times more (or lets it finish if it ends first).
void killPartWay(const std::vector<std::string>& words, long long after, int moreLooks,
                 const std::string& envAssignment = {}) {
  const pid_t pid = spawn(words, envAssignment);
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    const long long written = bytesWritten(pid);
    if (written < 0 || written >= after) break;
  }
  for (int k = 0; k < moreLooks; ++k) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    bytesWritten(pid);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

enum class Found { Old, New, Broken };

struct Tally {
  int old = 0, fresh = 0, broken = 0;
  void add(Found f) { (f == Found::Old ? old : f == Found::New ? fresh : broken) += 1; }
};

// Files beside target that are neither it nor one of keep: what a killed writer left behind.
QStringList leftovers(const QString& target, const QStringList& keep) {
  QStringList left;
  for (const QString& name : QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden))
    if (name != QFileInfo(target).fileName() && !keep.contains(name)) left << name;
  return left;
}

class CrashSafety : public ::testing::Test {
protected:
  std::string binary() const { return QUELMIX_BINARY; }
  std::vector<std::string> quelmix(std::vector<std::string> words) const {
    words.insert(words.begin(),
                 {binary(), "--port", "sim", "--no-snapshot", "--yes", "--data-dir", data.toStdString()});
    return words;
  }
  QString in(const QString& name) const { return QDir(dir.path()).filePath(name); }

  // kKillsPerFile kills of the command while it writes target, starting each time from old;
  // judge tells what target holds afterwards. bytes: the share of writes the kill points spread
  // over; -1 to take what one whole run writes.
  Tally killWhileWriting(const std::vector<std::string>& command, const QString& target, const QByteArray& old,
                         long long bytes, const std::function<Found(const QByteArray&)>& judge, unsigned seed,
                         const std::string& envAssignment = {}) {
    std::mt19937 rng(seed);
    Tally tally;
    if (bytes < 0) {
      EXPECT_TRUE(write(target, old));
      bytes = measureWrites(command);
    }
    for (int i = 0; i < kKillsPerFile; ++i) {
      EXPECT_TRUE(write(target, old));
      killPartWay(command, bytes * i / (kKillsPerFile - 1), int(rng() % 800), envAssignment);
      EXPECT_TRUE(QFileInfo(target).isFile()) << "kill " << i << ": the file is gone";
      const Found found = judge(read(target));
      EXPECT_NE(found, Found::Broken) << "kill " << i << ": the file is neither the old one nor the new one";
      tally.add(found);
    }
    // Left alone, the same command writes the new file (the kills did interrupt real work).
    if (envAssignment.empty()) {
      EXPECT_TRUE(write(target, old));
      EXPECT_EQ(runToEnd(command), 0);
      EXPECT_EQ(judge(read(target)), Found::New) << "a whole run did not write the new file";
    }
    std::printf("kill points spread over %lld bytes written\n", bytes);
    const QStringList left = leftovers(target, keep);
    std::printf("%s: %d old, %d new, %d broken; left beside it: %s\n",
                QFileInfo(target).fileName().toLocal8Bit().constData(), tally.old, tally.fresh, tally.broken,
                left.join(", ").toLocal8Bit().constData());
    return tally;
  }

  QTemporaryDir dir;
  QString data = in("data");
  QStringList keep;
};

Found either(const QByteArray& got, const QByteArray& old, const QByteArray& fresh) {
  if (got == old) return Found::Old;
  if (got == fresh) return Found::New;
  return Found::Broken;
}

TEST_F(CrashSafety, RomBackup) {
  const QByteArray game = RomBuilder().title("CRASHSAFE").romSizeCode(6).data();  // 2 MB
  ASSERT_TRUE(write(in("game.gb"), game));
  ASSERT_EQ(runToEnd(quelmix({"flash", in("game.gb").toStdString()})), 0);
  const QByteArray old = RomBuilder().title("OLDER").romSizeCode(5).seed(3).data();
  const QString target = QDir(in("backups")).filePath("cart.gb");
  QDir().mkpath(in("backups"));
  killWhileWriting(
      quelmix({"backup", target.toStdString()}), target, old, -1,
      [&](const QByteArray& got) { return either(got, old, game); }, 1);
}

TEST_F(CrashSafety, SaveFile) {
  QByteArray sram(131072, '\0');
  for (int i = 0; i < sram.size(); ++i) sram[i] = char(i * 31 + (i >> 9));
  ASSERT_TRUE(write(in("pattern.sav"), sram));
  ASSERT_EQ(runToEnd(quelmix({"sram", "load", in("pattern.sav").toStdString()})), 0);
  const QByteArray old(131072, char(0x5A));
  const QString target = QDir(in("saves")).filePath("game.sav");
  QDir().mkpath(in("saves"));
  killWhileWriting(
      quelmix({"sram", "save", target.toStdString()}), target, old, -1,
      [&](const QByteArray& got) { return either(got, old, sram); }, 2);
}

TEST_F(CrashSafety, GameCache) {
  // An earlier cache with the user's comments, and a folder of games it has not seen.
  GameCache earlier;
  for (int i = 0; i < 100; ++i) {
    const QString name = "EARLIER" + QString::number(i) + ".GB";
    earlier.addFields(
        name, {"EARLIER", name, "64", "No", "No", "No", "03/04/2000 14:05:00", "64", "Rating " + QString::number(i)});
  }
  const QByteArray old = earlier.saveToBytes();
  QDir().mkpath(in("roms"));
  constexpr int kGames = 300;
  for (int i = 0; i < kGames; ++i)
    ASSERT_FALSE(RomBuilder()
                     .title("SCAN" + std::to_string(i))
                     .seed(std::uint8_t(i))
                     .write(in("roms"), "scan" + QString::number(i) + ".gb")
                     .isEmpty());
  QDir().mkpath(data);
  const QString target = QDir(data).filePath("gbcache.ini");
  // The cache the scan writes has a First Read time in it: judged by what it holds, not by bytes.
  auto judge = [&](const QByteArray& got) {
    if (got == old) return Found::Old;
    GameCache cache;
    try {
      cache.loadFromBytes(got, "gbcache.ini");
    } catch (const QuelmixError&) {
      return Found::Broken;
    }
    GameRecord record;
    if (cache.count() != 100 + kGames || !cache.find("EARLIER42.GB", record) || record.comment != "Rating 42")
      return Found::Broken;
    return Found::New;
  };
  killWhileWriting(quelmix({"scan", in("roms").toStdString()}), target, old, -1, judge, 3);
}

TEST_F(CrashSafety, MultiGameImage) {
  const QByteArray menu(32768, char(0x11));
  ASSERT_TRUE(write(in("gbpack.gb"), menu));
  MultiEntries entries;
  QByteArray image = menu;
  for (int i = 0; i < 3; ++i) {
    const QByteArray game = RomBuilder().title("PART" + std::to_string(i)).romSizeCode(4).seed(std::uint8_t(i)).data();
    const QString path = in("part" + QString::number(i) + ".gb");
    ASSERT_TRUE(write(path, game));
    entries.push_back({"PART" + QString::number(i), 0, {"512", path}});
    image += game;
  }
  writeGameList(in("party.gls"), entries);
  const QByteArray old = RomBuilder().title("OLD IMAGE").romSizeCode(5).data();
  QDir().mkpath(in("images"));
  const QString target = QDir(in("images")).filePath("party.gb");
  std::vector<std::string> command = quelmix({"build", in("party.gls").toStdString(), target.toStdString()});
  command.insert(command.begin() + 1, {"--gbpack", in("gbpack.gb").toStdString()});
  killWhileWriting(
      command, target, old, -1, [&](const QByteArray& got) { return either(got, old, image); }, 4);
}

TEST_F(CrashSafety, GameListFile) {
  const QString target = in("party.gls");
  writeGameList(in("old.gls"), listOf(300, "OLD"));
  writeGameList(in("new.gls"), listOf(300, "NEW"));
  const QByteArray old = read(in("old.gls"));
  const QByteArray fresh = read(in("new.gls"));
  keep = {"old.gls", "new.gls"};
  // The helper writes both versions in turn for as long as it lives; a kill after many writes
  // is as good as one in the first.
  const std::string env = std::string(kListWriterVariable) + "=" + target.toStdString();
  killWhileWriting(
      {QFileInfo("/proc/self/exe").canonicalFilePath().toStdString()}, target, old, 40 * old.size(),
      [&](const QByteArray& got) { return either(got, old, fresh); }, 5, env);
}

// Ctrl-C, SIGTERM or a closed terminal while the command line writes a file: the run ends as
// that signal ends a program (the shell sees the signal), the user's earlier file is as it was,
// and nothing of the run is left beside it. The run is held where its temporary exists by
// reading its port trace no further, so the signal comes while it writes.
TEST_F(CrashSafety, InterruptedRunsLeaveNoTemporaries) {
  const QByteArray game = RomBuilder().title("SIGNALS").romSizeCode(2).data();
  ASSERT_TRUE(write(in("game.gb"), game));
  ASSERT_EQ(runToEnd(quelmix({"flash", in("game.gb").toStdString()})), 0);
  const QByteArray menu(32768, char(0x11));
  ASSERT_TRUE(write(in("gbpack.gb"), menu));
  writeGameList(in("party.gls"), {{"SIGNALS", 0, {"128", in("game.gb")}}, {"AGAIN", 0, {"128", in("game.gb")}}});
  QDir().mkpath(in("out"));
  const QByteArray old = "the user's earlier file";
  struct Case {
    const char* name;
    int signal;
    std::vector<std::string> command;
    QString folder;  // where the run's files go
    QString target;  // the user's file there (empty: none)
  } cases[] = {
      {"backup, Ctrl-C", SIGINT, {"backup", in("out/copy.gb").toStdString()}, in("out"), in("out/copy.gb")},
      {"SRAM save, SIGTERM",
       SIGTERM,
       {"sram", "save", in("out/game.sav").toStdString()},
       in("out"),
       in("out/game.sav")},
      {"build and flash, terminal closed",
       SIGHUP,
       {"--gbpack", in("gbpack.gb").toStdString(), "build", in("party.gls").toStdString(), "--flash"},
       data,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.target.isEmpty()) {
      ASSERT_TRUE(write(c.target, old));
    }
    const QStringList before = QDir(c.folder).entryList(QDir::Files | QDir::Hidden);
    std::vector<std::string> words = quelmix(c.command);
    words.erase(words.begin());
    test::TracedRun run(binary(), words, in("wire.fifo").toStdString());
    ASSERT_TRUE(run.started());
    const bool held = run.readUntil([&] { return QDir(c.folder).entryList(QDir::Files | QDir::Hidden) != before; });
    ASSERT_TRUE(held) << "the run wrote nothing there: " << run.err().toStdString();
    const int status = run.endBy(c.signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "wait status " << status;
    EXPECT_EQ(QDir(c.folder).entryList(QDir::Files | QDir::Hidden), before) << "left behind";
    if (!c.target.isEmpty()) {
      EXPECT_EQ(read(c.target), old);
    }
    QFile::remove(in("wire.fifo"));
  }
}

// What came on stdin ("sram load -", "flash -") is kept in a file of the run's own in the
// system's temporary folder while the card is written: a signal removes it as it removes the
// writer's temporaries. The run is held by reading its port trace no further.
TEST_F(CrashSafety, TheCopyOfStandardInputGoesWithAnInterruptedRun) {
  const QString tmp = in("tmp");
  ASSERT_TRUE(QDir().mkpath(tmp));
  ASSERT_TRUE(write(in("all.sav"), QByteArray(128 * 1024, 's')));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string fifo = in("wire.fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int trace = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(trace, 0);
    std::vector<std::string> words = quelmix({"--trace", fifo, "sram", "load", "-"});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string tmpdir = "TMPDIR=" + tmp.toStdString();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int input = ::open(in("all.sav").toLocal8Bit().constData(), O_RDONLY);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(input, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
      ::putenv(const_cast<char*>(tmpdir.c_str()));
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // The trace fills its pipe long before the 16 banks are written: the run waits there.
    bool held = false;
    char block[65536];
    int status = 0;
    while (!held && ::waitpid(pid, &status, WNOHANG) == 0) {
      pollfd fd{trace, POLLIN, 0};
      if (::poll(&fd, 1, 1000) > 0) ::read(trace, block, sizeof block);
      held = !QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }
    ASSERT_TRUE(held) << "the run kept no copy of stdin";
    ::kill(pid, signal);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{})
        << "left behind";
    ::close(trace);
    ::unlink(fifo.c_str());
  }
}

}  // namespace
}  // namespace quelmix
