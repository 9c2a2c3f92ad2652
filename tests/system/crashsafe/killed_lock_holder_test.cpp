// A program killed while it holds the lock of the game cache or of the virtual card leaves the
// lock's files behind, at any stage of taking or letting go of it. The next program must take
// such a lock over and save (the user's comments are in that save), while a lock that a live
// program holds is still waited for.
#include <gtest/gtest.h>

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

#include "core/common/LockFile.h"
#include "core/library/GameCache.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"
#include "support/TracedRun.h"

namespace quelmix {
namespace {

using test::readFile;
using test::RomBuilder;
using test::writeFile;

constexpr const char* kHolderVariable = "QUELMIX_CRASHSAFE_LOCK_HOLDER";

// The helper: takes the lock named in the variable, says so, and holds it until it is killed.
[[maybe_unused]] const bool kLockHolder = [] {
  const char* path = std::getenv(kHolderVariable);
  if (!path) return false;
  static LockFile lock(QString::fromLocal8Bit(path));
  if (lock.tryLock(0) != LockFile::Result::Locked) std::_Exit(3);
  std::printf("held\n");
  std::fflush(stdout);
  char c;
  while (read(STDIN_FILENO, &c, 1) != 0) {
  }
  std::_Exit(0);
}();

// The process id of a program that has ended.
qint64 deadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// A lock file as QLockFile writes it, naming pid.
QByteArray lockLines(qint64 pid) {
  return QByteArray::number(pid) + "\nquelmix\n" + QSysInfo::machineHostName().toUtf8() + '\n' +
         QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
}

constexpr int kEarlier = 50;

class KilledLockHolder : public ::testing::Test {
protected:
  void SetUp() override {
    GameCache earlier;
    for (int i = 0; i < kEarlier; ++i) {
      const QString name = "EARLIER" + QString::number(i) + ".GB";
      earlier.addFields(name, {"EARLIER", name, "64", "No", "No", "No", "03/04/2000 14:05:00", "64",
                               "comment " + QString::number(i)});
    }
    QDir().mkpath(data());
    QDir().mkpath(roms());
    writeFile(cache(), earlier.saveToBytes());
  }

  QString data() const { return dir.filePath("data"); }
  QString roms() const { return dir.filePath("roms"); }
  QString cache() const { return QDir(data()).filePath("gbcache.ini"); }
  QString card() const { return dir.filePath("card"); }

  struct Ended {
    int status;
    QString out;
  };
  Ended Run(const QStringList& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QUELMIX_BINARY, QStringList{"--data-dir", data(), "--port", "sim", "--card", card(), "--yes"} + command);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
  }

  // A scan that finds one game more than the last: the cache must be saved with it and with
  // every earlier entry and comment.
  void expectAScanSaves() {
    const QString game = "new" + QString::number(++games) + ".gb";
    ASSERT_FALSE(
        RomBuilder().title("NEW" + std::to_string(games)).seed(std::uint8_t(games)).write(roms(), game).isEmpty());
    const Ended scan = Run({"scan", roms()});
    EXPECT_EQ(scan.status, 0) << scan.out.toStdString();
    GameCache after;
    after.loadFromFile(cache());
    EXPECT_EQ(after.count(), kEarlier + games);
    GameRecord record;
    EXPECT_TRUE(after.find(game, record)) << "the new game was not saved";
    for (int i = 0; i < kEarlier; ++i) {
      ASSERT_TRUE(after.find("EARLIER" + QString::number(i) + ".GB", record)) << i;
      EXPECT_EQ(record.comment, "comment " + QString::number(i));
    }
  }

  void expectACardCheckWorks() {
    const Ended check = Run({"check"});
    EXPECT_EQ(check.status, 0) << check.out.toStdString();
    EXPECT_FALSE(check.out.contains("in use")) << check.out.toStdString();
  }

  QTemporaryDir dir;
  int games = 0;
};

TEST_F(KilledLockHolder, WhatEachStageLeavesIsTakenOver) {
  expectACardCheckWorks();  // the card folder made
  const qint64 dead = deadPid();
  const struct {
    const char* what;
    std::optional<QByteArray> lock, rmlock;
  } cases[] = {
      {"a lock naming a dead process", lockLines(dead), std::nullopt},
      {"an empty lock: killed between making it and naming itself", QByteArray(), std::nullopt},
      {"a garbled lock", QByteArray("\xff\xfe 12ab\n\n\n"), std::nullopt},
      {"a dead process's lock and an empty .rmlock: killed while removing it", lockLines(dead), QByteArray()},
      {"a dead process's lock and its .rmlock", lockLines(dead), lockLines(dead)},
      {"an empty lock and an empty .rmlock", QByteArray(), QByteArray()},
      {"a .rmlock alone", std::nullopt, lockLines(dead)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString& lock : {cache() + ".lock", card() + "/card.lock"}) {
      if (c.lock) writeFile(lock, *c.lock);
      if (c.rmlock) writeFile(lock + ".rmlock", *c.rmlock);
      if (lock.endsWith("card.lock")) {
        expectACardCheckWorks();
      } else {
        expectAScanSaves();
      }
      EXPECT_FALSE(QFileInfo::exists(lock)) << lock.toStdString();
      EXPECT_FALSE(QFileInfo::exists(lock + ".rmlock")) << lock.toStdString();
    }
  }
}

// The lock of a live program is waited for, by this program and by QLockFile alike; the same
// program killed leaves its lock file, and the next save goes through.
TEST_F(KilledLockHolder, ALiveHolderIsWaitedForAndAKilledOneIsNot) {
  const QString lockName = cache() + ".lock";
  QProcess holder;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kHolderVariable, lockName);
  holder.setProcessEnvironment(env);
  holder.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {});
  ASSERT_TRUE(holder.waitForStarted());
  QByteArray said;
  while (!said.contains("held\n") && holder.waitForReadyRead(60000)) said += holder.readAllStandardOutput();
  ASSERT_TRUE(said.contains("held\n")) << said.toStdString();

  LockFile other(lockName);
  EXPECT_EQ(other.tryLock(0), LockFile::Result::Held);
  qint64 pid = 0;
  QString program;
  ASSERT_TRUE(other.holder(&pid, &program));
  EXPECT_EQ(pid, holder.processId());
  QLockFile older(lockName);
  EXPECT_FALSE(older.tryLock(0));

  holder.kill();  // SIGKILL
  ASSERT_TRUE(holder.waitForFinished(60000));
  ASSERT_TRUE(QFileInfo::exists(lockName)) << "nothing was left to take over";
  expectAScanSaves();
  EXPECT_FALSE(QFileInfo::exists(lockName));
}

// The binary killed in the middle of a card operation, which holds the card's lock.
TEST_F(KilledLockHolder, ACardOperationKilledMidwayLeavesTheCardUsable) {
  expectACardCheckWorks();
  QStringList words{"--data-dir", data(), "--port", "sim", "--card", card(), "--yes", "erase", "sram"};
  std::vector<std::string> args;
  for (const QString& w : words) args.push_back(w.toStdString());
  test::TracedRun run(QUELMIX_BINARY, args, dir.filePath("wire.fifo").toStdString());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.readUntil([&] { return run.traced() > 4096; })) << run.err().toStdString();
  ASSERT_TRUE(QFileInfo::exists(card() + "/card.lock"));
  const int status = run.endBy(SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  expectACardCheckWorks();
  EXPECT_FALSE(QFileInfo::exists(card() + "/card.lock"));
}

}  // namespace
}  // namespace quelmix
