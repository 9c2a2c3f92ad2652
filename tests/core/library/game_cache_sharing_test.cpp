// One data folder used by several programs at once (two windows, a window and a command line):
// what one writes into the game cache file the other does not undo, and a cache file that
// cannot be read is never written over.
#include <gtest/gtest.h>

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include "support/RomFixture.h"
#include "core/common/QuelmixError.h"
#include "core/library/GameCache.h"
#include "support/OrdinaryUser.h"

namespace quelmix {
namespace {

using test::gameRom;
using test::readFile;
using test::writeFile;

using test::kNobody;

GameRecord rec(const QString& name, const QString& comment) {
  return gameRecordFromFields({"T", name, "64", "No", "No", "No", "03/04/2000 14:05:00", "64", comment});
}

QString commentIn(const QString& file, const QString& key) {
  GameCache cache;
  cache.loadFromFile(file);
  GameRecord record;
  return cache.find(key, record) ? record.comment : QString("(missing)");
}

// Three games with comments, as a window finds them at start.
QString startFile(const QTemporaryDir& dir) {
  GameCache cache;
  for (const char* name : {"A.GB", "B.GB", "C.GB"}) cache.add(name, rec(name, QString("old ") + name));
  const QString file = QDir(dir.path()).filePath("gbcache.ini");
  writeFile(file, cache.saveToBytes());
  return file;
}

TEST(GameCacheSharing, TheLaterSaveKeepsWhatTheEarlierOneChanged) {
  QTemporaryDir dir;
  const QString file = startFile(dir);
  GameCache first, second;
  first.loadFromFile(file);
  second.loadFromFile(file);

  first.setItem("a.gb", kFieldComment, "first's A");
  second.setItem("b.gb", kFieldComment, "second's B");
  // Both read a new game's header; the first one's user comments it.
  first.add("new.gb", rec("new.gb", ""));
  first.setItem("new.gb", kFieldComment, "rated by first");
  second.add("NEW.GB", rec("NEW.GB", ""));
  // Each adds a game of its own; the second replaces a record outright.
  first.add("only1.gb", rec("only1.gb", "1"));
  second.add("only2.gb", rec("only2.gb", "2"));
  second.add("c.gb", rec("c.gb", "replaced by second"));

  first.saveToFile(file);
  second.saveToFile(file);  // closes last, with its stale copy of A and of the new game

  const struct {
    const char* key;
    const char* comment;
  } expected[] = {{"A.GB", "first's A"},        {"B.GB", "second's B"}, {"C.GB", "replaced by second"},
                  {"new.gb", "rated by first"}, {"only1.gb", "1"},      {"only2.gb", "2"}};
  for (const auto& e : expected) EXPECT_EQ(commentIn(file, e.key), e.comment) << e.key;
  GameCache after;
  after.loadFromFile(file);
  EXPECT_EQ(after.keys(), (QStringList{"A.GB", "B.GB", "C.GB", "new.gb", "only1.gb", "only2.gb"}));
  EXPECT_FALSE(QFileInfo::exists(file + ".lock"));
}

TEST(GameCacheSharing, AClearInOneProgramIsNotUndoneByTheOther) {
  QTemporaryDir dir;
  const QString file = startFile(dir);
  GameCache clearing, other;
  clearing.loadFromFile(file);
  other.loadFromFile(file);
  other.setItem("C.GB", kFieldComment, "typed after the clear");

  clearing.clear();
  clearing.add("A.GB", rec("A.GB", ""));  // the current folder read again
  clearing.saveToFile(file);
  other.saveToFile(file);

  GameCache after;
  after.loadFromFile(file);
  // B was untouched by the other program: the clear stands. C was typed by its user: kept.
  EXPECT_EQ(after.keys(), (QStringList{"A.GB", "C.GB"}));
  EXPECT_EQ(commentIn(file, "A.GB"), "");
  EXPECT_EQ(commentIn(file, "C.GB"), "typed after the clear");
}

// The command line's save waits while another program holds the lock, and then writes what that
// program wrote in the meantime together with its own new game.
TEST(GameCacheSharing, ASaveWaitsForTheLockAndKeepsWhatWasWrittenMeanwhile) {
  QTemporaryDir data, roms;
  const QString file = startFile(data);
  writeFile(roms.filePath("fresh.gb"), gameRom("FRESH").data());
  QLockFile lock(file + ".lock");
  ASSERT_TRUE(lock.lock());

  QProcess scan;
  scan.start(QUELMIX_BINARY, {"--data-dir", data.path(), "scan", roms.path()});
  ASSERT_TRUE(scan.waitForStarted());
  // The counts are said just before the save.
  scan.setReadChannel(QProcess::StandardError);
  QByteArray said;
  while (!said.contains("new games.") && scan.state() == QProcess::Running && scan.waitForReadyRead(60000))
    said += scan.readAllStandardError();
  ASSERT_TRUE(said.contains("0 read from cache, 1 new games.")) << said.toStdString();

  // The lock holder writes its change while the command line waits.
  GameCache holder;
  holder.loadFromFile(file);
  holder.setItem("B.GB", kFieldComment, "written while locked");
  writeFile(file, holder.saveToBytes());
  lock.unlock();

  ASSERT_TRUE(scan.waitForFinished(60000));
  EXPECT_EQ(scan.exitCode(), 0) << scan.readAllStandardError().toStdString();
  EXPECT_EQ(commentIn(file, "B.GB"), "written while locked");
  EXPECT_EQ(commentIn(file, "A.GB"), "old A.GB");
  EXPECT_EQ(commentIn(file, "fresh.gb"), "");
}

// A cache file the user may not read (root reads through any mode, so the command line runs as
// an ordinary user): said once, with the file's place, and the file stays as it was.
TEST(GameCacheSharing, AFileThatCannotBeReadIsToldOnceAndNotWrittenOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
  if (!test::nobodyCanRun(QUELMIX_BINARY)) GTEST_SKIP() << "an ordinary user cannot reach " << QUELMIX_BINARY;
  QTemporaryDir data, roms;
  const QString file = startFile(data);
  const QByteArray before = readFile(file);
  writeFile(roms.filePath("fresh.gb"), gameRom("FRESH").data());
  for (const QString& path : {data.path(), roms.path(), roms.filePath("fresh.gb")})
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions()));

  QProcess scan;
  scan.setChildProcessModifier(test::becomeNobody);
  scan.start(QUELMIX_BINARY, {"--data-dir", data.path(), "scan", roms.path()});
  ASSERT_TRUE(scan.waitForFinished(60000));
  const QString err = QString::fromUtf8(scan.readAllStandardError());
  const QString out = QString::fromUtf8(scan.readAllStandardOutput());
  EXPECT_EQ(scan.exitCode(), 0) << err.toStdString();
  EXPECT_EQ(err, "Cannot read " + file +
                     ": Permission denied. It is not written over while it cannot be read, so nothing in it is lost.\n"
                     "0 read from cache, 1 new games.\n");
  EXPECT_TRUE(out.startsWith("FRESH\tfresh.gb\t")) << out.toStdString();

  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"gbcache.ini"});
}

// In the program itself: the load says it, the save stays silent and leaves the place alone.
TEST(GameCacheSharing, ASaveOverAPlaceTheLoadCouldNotReadDoesNothing) {
  QTemporaryDir dir;
  const QString file = QDir(dir.path()).filePath("gbcache.ini");
  ASSERT_TRUE(QDir().mkpath(file));  // no file could be read here
  GameCache cache;
  try {
    loadCacheFile(cache, file);
    ADD_FAILURE() << "no error";
  } catch (const QuelmixError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot read " + file.toStdString() + ": ", 0), 0u) << e.what();
  }
  cache.add("A.GB", rec("A.GB", ""));
  EXPECT_NO_THROW(cache.saveToFile(file));
  EXPECT_TRUE(QFileInfo(file).isDir());
  // Another cache that did not try to load it is told at its save.
  GameCache other;
  other.add("A.GB", rec("A.GB", ""));
  EXPECT_THROW(other.saveToFile(file), QuelmixError);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"gbcache.ini"});
}

}  // namespace
}  // namespace quelmix
