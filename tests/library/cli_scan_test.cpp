/*
 * Runs the command line's scan command inside the test process and checks its rows, summary, exit
 * code and what it leaves in the game cache file. Scan() finds the command in the registry, gives
 * it a context whose two streams fill vectors, and returns these with the code. The cache file is
 * shared, so the tests that fill it remove it before and after. Within a test the order of scans
 * matters: each starts from the cache the one before it left.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "PaneFixture.h"
#include "RomFixture.h"
#include "cli/CliRegistry.h"
#include "library/GameDirectory.h"
#include "library/UGameCache.h"

namespace quelmix {
namespace {

using test::CacheFile;
using test::GameRom;
using test::ReadFile;
using test::WriteFile;

struct ScanRun {
  int code;
  std::vector<std::string> out, err;
};

// Without a scan command the test fails and gets code 0 with empty vectors, so callers check a
// size or use at() before relying on a line.
ScanRun Scan(std::vector<std::string> args) {
  const cli::CliCommand* scan = nullptr;
  for (const cli::CliCommand& c : cli::Commands())
    if (c.name == "scan") scan = &c;
  if (!scan) {
    ADD_FAILURE() << "no scan command";
    return {};
  }
  ScanRun run;
  cli::CliContext ctx;
  ctx.args = std::move(args);
  // The streams take whole lines: each piece must end its own line, or the output runs together.
  auto line = [](std::vector<std::string>& to) {
    return [&to](const std::string& s) {
      EXPECT_TRUE(!s.empty() && s.back() == '\n') << "not a whole line: " << s;
      // Stores the line without its end: "a\n" becomes "a". A piece lacking the line end fails the
      // check above and still loses its last character.
      to.push_back(s.substr(0, s.empty() ? 0 : s.size() - 1));
    };
  };
  ctx.out = line(run.out);
  ctx.err = line(run.err);
  run.code = scan->run(ctx);
  return run;
}

TEST(ScanCommand, ListsTheGamesAndSharesTheCache) {
  QFile::remove(CacheFile());
  QTemporaryDir dir;
  WriteFile(dir.filePath("tetris.gb"), GameRom("TETRIS").Sgb(0x03).Destination(0x00).Length(32768).Data());
  WriteFile(dir.filePath("readme.txt"), "no game");
  ScanRun first = Scan({dir.path().toStdString()});
  EXPECT_EQ(first.code, 0);
  // The rows on stdout, the summary on stderr.
  ASSERT_EQ(first.out.size(), 1u);
  ASSERT_EQ(first.err.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test. The 32 is the
  // file's 32768 bytes in KB.
  EXPECT_EQ(first.out[0].rfind("TETRIS\ttetris.gb\t32\tNo\tYes\tYes\t", 0), 0u) << first.out[0];
  EXPECT_EQ(first.out[0].substr(first.out[0].size() - 4), "\t64\t");
  EXPECT_EQ(first.err[0], "0 read from cache, 1 new games.");

  TGameCache cache;
  cache.LoadFromFile(CacheFile());
  // Classic is nowhere in the ROM, so the second scan can only have it from the cache file. The
  // upper-case key has to reach the record of tetris.gb.
  cache.setItem("TETRIS.GB", 8, "Classic");
  cache.SaveToFile(CacheFile());
  ScanRun second = Scan({dir.path().toStdString()});
  EXPECT_EQ(second.err.at(0), "1 read from cache, 0 new games.");
  EXPECT_EQ(second.out[0].substr(second.out[0].size() - 8), "\tClassic");
  QFile::remove(CacheFile());
}

// A scan that finds every game as its record says writes nothing: the file keeps its bytes and
// its time. A cache from an older version, whose records carry no file time and size, is
// written once with them.
TEST(ScanCommand, ARepeatScanThatChangesNothingLeavesTheCacheFileAlone) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "a cache of an older version" : "a cache of this version");
    QFile::remove(CacheFile());
    QTemporaryDir dir;
    WriteFile(dir.filePath("tetris.gb"), GameRom("TETRIS").Data());
    WriteFile(dir.filePath("zelda.gb"), GameRom("ZELDA").Data());
    ASSERT_EQ(Scan({dir.path().toStdString()}).code, 0);
    if (older) {
      TGameCache stamped, nine;
      stamped.LoadFromFile(CacheFile());
      for (const QString& key : stamped.Keys()) {
        GameRecord record;
        ASSERT_TRUE(stamped.Find(key, record));
        // Keeps only the first kGameFieldCount fields, which drops the file time and size. The
        // scan below must still count both games as cached while it adds them again.
        nine.Add(key, record.first(kGameFieldCount));
      }
      QFile::remove(CacheFile());
      nine.SaveToFile(CacheFile());
      ASSERT_EQ(Scan({dir.path().toStdString()}).err.at(0), "2 read from cache, 0 new games.");
      TGameCache now;
      now.LoadFromFile(CacheFile());
      GameRecord record;
      ASSERT_TRUE(now.Find("tetris.gb", record));
      EXPECT_TRUE(RecordStamp(record).has_value()) << "the records did not gain their files' time and size";
    }
    const QByteArray written = ReadFile(CacheFile());
    // A time far in the past shows up a rewrite even if it puts back the same bytes.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    {
      QFile f(CacheFile());
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const ScanRun again = Scan({dir.path().toStdString()});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.err.at(0), "2 read from cache, 0 new games.");
    EXPECT_EQ(again.out.size(), 2u);
    EXPECT_EQ(QFileInfo(CacheFile()).lastModified(), old) << "written again with nothing changed";
    EXPECT_EQ(ReadFile(CacheFile()), written);
  }
  QFile::remove(CacheFile());
}

TEST(ScanCommand, AMissingDirectoryOrNoDirectoryIsAnError) {
  QTemporaryDir dir;
  ScanRun missing = Scan({dir.filePath("gone").toStdString()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, std::vector<std::string>{"Directory " + dir.filePath("gone").toStdString() + " not found."});
  EXPECT_TRUE(missing.out.empty());
  // No argument at all is a different error from a missing directory: 2, not 1.
  EXPECT_EQ(Scan({}).code, 2);
}

}  // namespace
}  // namespace quelmix
