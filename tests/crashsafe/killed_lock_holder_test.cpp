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

#include "common/LockFile.h"
#include "library/UGameCache.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"
#include "support/TracedRun.h"

namespace quelmix {
namespace {

using test::ReadFile;
using test::RomBuilder;
using test::WriteFile;

constexpr const char* kHolderVariable = "QUELMIX_CRASHSAFE_LOCK_HOLDER";

// The helper: takes the lock named in the variable, says so, and holds it until it is killed.
[[maybe_unused]] const bool kLockHolder = [] {
  const char* path = std::getenv(kHolderVariable);
  if (!path) return false;
  static LockFile lock(QString::fromLocal8Bit(path));
  if (lock.TryLock(0) != LockFile::Result::Locked) std::_Exit(3);
  std::printf("held\n");
  std::fflush(stdout);
  char c;
  while (read(STDIN_FILENO, &c, 1) != 0) {
  }
  std::_Exit(0);
}();

// The process id of a program that has ended.
qint64 DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// A lock file as QLockFile writes it, naming pid.
QByteArray LockLines(qint64 pid) {
  return QByteArray::number(pid) + "\nquelmix\n" + QSysInfo::machineHostName().toUtf8() + '\n' +
         QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
}

constexpr int kEarlier = 50;

class KilledLockHolder : public ::testing::Test {
protected:
  void SetUp() override {
    TGameCache earlier;
    for (int i = 0; i < kEarlier; ++i) {
      const QString name = "EARLIER" + QString::number(i) + ".GB";
      earlier.Add(name, {"EARLIER", name, "64", "No", "No", "No", "03/04/2000 14:05:00", "64", "comment " + QString::number(i)});
    }
    QDir().mkpath(Data());
    QDir().mkpath(Roms());
    WriteFile(Cache(), earlier.SaveToBytes());
  }

  QString Data() const { return dir.filePath("data"); }
  QString Roms() const { return dir.filePath("roms"); }
  QString Cache() const { return QDir(Data()).filePath("gbcache.ini"); }
  QString Card() const { return dir.filePath("card"); }

  struct Ended {
    int status;
    QString out;
  };
  Ended Run(const QStringList& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QUELMIX_BINARY, QStringList{"--data-dir", Data(), "--port", "sim", "--card", Card(), "--yes"} + command);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
  }

  // A scan that finds one game more than the last: the cache must be saved with it and with
  // every earlier entry and comment.
  void ExpectAScanSaves() {
    const QString game = "new" + QString::number(++games) + ".gb";
    ASSERT_FALSE(RomBuilder().Title("NEW" + std::to_string(games)).Seed(std::uint8_t(games)).Write(Roms(), game).isEmpty());
    const Ended scan = Run({"scan", Roms()});
    EXPECT_EQ(scan.status, 0) << scan.out.toStdString();
    TGameCache after;
    after.LoadFromFile(Cache());
    EXPECT_EQ(after.Count(), kEarlier + games);
    GameRecord record;
    EXPECT_TRUE(after.Find(game, record)) << "the new game was not saved";
    for (int i = 0; i < kEarlier; ++i) {
      ASSERT_TRUE(after.Find("EARLIER" + QString::number(i) + ".GB", record)) << i;
      EXPECT_EQ(record.value(kFieldComment), "comment " + QString::number(i));
    }
  }

  void ExpectACardCheckWorks() {
    const Ended check = Run({"check"});
    EXPECT_EQ(check.status, 0) << check.out.toStdString();
    EXPECT_FALSE(check.out.contains("in use")) << check.out.toStdString();
  }

  QTemporaryDir dir;
  int games = 0;
};

TEST_F(KilledLockHolder, WhatEachStageLeavesIsTakenOver) {
  ExpectACardCheckWorks();  // the card folder made
  const qint64 dead = DeadPid();
  const struct {
    const char* what;
    std::optional<QByteArray> lock, rmlock;
  } cases[] = {
      {"a lock naming a dead process", LockLines(dead), std::nullopt},
      {"an empty lock: killed between making it and naming itself", QByteArray(), std::nullopt},
      {"a garbled lock", QByteArray("\xff\xfe 12ab\n\n\n"), std::nullopt},
      {"a dead process's lock and an empty .rmlock: killed while removing it", LockLines(dead), QByteArray()},
      {"a dead process's lock and its .rmlock", LockLines(dead), LockLines(dead)},
      {"an empty lock and an empty .rmlock", QByteArray(), QByteArray()},
      {"a .rmlock alone", std::nullopt, LockLines(dead)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString& lock : {Cache() + ".lock", Card() + "/card.lock"}) {
      if (c.lock) WriteFile(lock, *c.lock);
      if (c.rmlock) WriteFile(lock + ".rmlock", *c.rmlock);
      if (lock.endsWith("card.lock")) {
        ExpectACardCheckWorks();
      } else {
        ExpectAScanSaves();
      }
      EXPECT_FALSE(QFileInfo::exists(lock)) << lock.toStdString();
      EXPECT_FALSE(QFileInfo::exists(lock + ".rmlock")) << lock.toStdString();
    }
  }
}

// The lock of a live program is waited for, by this program and by QLockFile alike; the same
// program killed leaves its lock file, and the next save goes through.
TEST_F(KilledLockHolder, ALiveHolderIsWaitedForAndAKilledOneIsNot) {
  const QString lockName = Cache() + ".lock";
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
  EXPECT_EQ(other.TryLock(0), LockFile::Result::Held);
  qint64 pid = 0;
  QString program;
  ASSERT_TRUE(other.Holder(&pid, &program));
  EXPECT_EQ(pid, holder.processId());
  QLockFile older(lockName);
  EXPECT_FALSE(older.tryLock(0));

  holder.kill();  // SIGKILL
  ASSERT_TRUE(holder.waitForFinished(60000));
  ASSERT_TRUE(QFileInfo::exists(lockName)) << "nothing was left to take over";
  ExpectAScanSaves();
  EXPECT_FALSE(QFileInfo::exists(lockName));
}

// The binary killed in the middle of a card operation, which holds the card's lock.
TEST_F(KilledLockHolder, ACardOperationKilledMidwayLeavesTheCardUsable) {
  ExpectACardCheckWorks();
  QStringList words{"--data-dir", Data(), "--port", "sim", "--card", Card(), "--yes", "erase", "sram"};
  std::vector<std::string> args;
  for (const QString& w : words) args.push_back(w.toStdString());
  test::TracedRun run(QUELMIX_BINARY, args, dir.filePath("wire.fifo").toStdString());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil([&] { return run.Traced() > 4096; })) << run.Err().toStdString();
  ASSERT_TRUE(QFileInfo::exists(Card() + "/card.lock"));
  const int status = run.EndBy(SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  ExpectACardCheckWorks();
  EXPECT_FALSE(QFileInfo::exists(Card() + "/card.lock"));
}

}  // namespace
}  // namespace quelmix
